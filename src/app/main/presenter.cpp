// The main window's presenter: construction and the shown cut.
#include "app/main/presenter.hpp"

#include <nlohmann/json.hpp>

#include "app/main/config.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace kelvio::app {

MainPresenter::MainPresenter(const std::filesystem::path& profile_home)
    : cfg_(std::make_unique<json::Json>(_load_cfg())),
      doc_(Document::new_()),
      profile_store_(ProfileStore::in_home(profile_home.empty() ? platform::home_folder() : profile_home)) {}

MainPresenter::~MainPresenter() = default;

CutRec* MainPresenter::cut() { return cut_id_ == 0 ? nullptr : dynamic_cast<CutRec*>(doc_.job.find(cut_id_)); }

}  // namespace kelvio::app
