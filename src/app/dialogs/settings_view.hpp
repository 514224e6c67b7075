#pragma once
// The settings window over its form (settings.hpp): four tabs of fields and
// "Kaydet", which answers the checked copy of the settings.
#include <map>
#include <memory>
#include <string>

#include "app/dialogs/dialogs.hpp"
#include "app/dialogs/settings.hpp"

namespace kelvio::tk {
class Prompter;
class Var;
}  // namespace kelvio::tk

namespace kelvio::app {

class SettingsDialog : public Dialog<json::Json> {
public:
    SettingsDialog(tk::Interp& ip, const std::string& master, const json::Json& cfg, tk::Prompter& prompter,
                   SettingsForm::Env env = SettingsForm::program_env());
    ~SettingsDialog() override;

    const SettingsForm& form() const { return form_; }
    std::string v_depth_extra() const;
    // "Kaydet".
    void save();

    const std::string& notebook() const { return notebook_; }
    const std::map<std::string, std::string>& tabs() const { return tabs_; }
    // The field's entry or choice, by settings key ("profile" for the profile choice).
    const std::map<std::string, std::string>& controls() const { return controls_; }
    const std::string& save_button() const { return save_btn_; }

private:
    void pull();  // field texts from the view into the form
    std::string row(const std::string& tab, int r, const std::string& label, const std::string& key,
                    std::string* field, const std::string& width = {});

    SettingsForm form_;
    tk::Prompter& prompter_;
    std::map<std::string, std::unique_ptr<tk::Var>> vars_;
    std::map<std::string, std::string*> fields_;
    std::string notebook_, save_btn_;
    std::map<std::string, std::string> tabs_;
    std::map<std::string, std::string> controls_;
};

}  // namespace kelvio::app
