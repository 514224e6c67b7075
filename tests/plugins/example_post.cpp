// An example user post-processor plug-in: CutListPost writes one line per
// cut copy into <out>/cuts.txt ("<n>;<length>;<operations>") and lists the
// file as written. A job without cuts writes nothing.
//
// The same source builds the broken plug-ins the loader must refuse, chosen
// by KELVIO_PLUGIN_VARIANT: 0 the good one, 1 two post classes, 2 none,
// 3 a failing initialisation, 4 another interface version.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "kelvio/engine/engine.hpp"
#include "kelvio/nc/posts/plugin.hpp"

#ifndef KELVIO_PLUGIN_VARIANT
#define KELVIO_PLUGIN_VARIANT 0
#endif

namespace {

// State gathers in call order: set_cut starts a cut, set_work counts into it, PROG_END_CUT turns
// it into a line and PROG_END_PROG writes the lines.
class CutListPost : public kelvio::PostProcessor {
public:
    CutListPost(std::string out_dir, std::string sysdate) : out_(std::move(out_dir)) {
        if (sysdate == "FAIL") throw std::runtime_error("CutListPost: bu tarih kabul edilmez");
    }
    std::string name() const override { return "Kesim listesi"; }

    void set_cut(kelvio::CutContext& cut) override {
        length_ = cut.CLength;
        works_ = 0;
    }
    void set_work(kelvio::WorkContext&) override { ++works_; }
    void PROG_END_CUT() override {
        // Counted before the line is built: the same number opens the line and later tells
        // PROG_END_PROG whether any cut ended.
        ++CUT_COUNTER;
        // The cast drops the fraction instead of rounding: cut 1 with CLength 1250.9 and two
        // set_work calls gives "1;1250;2".
        lines_ += std::to_string(CUT_COUNTER) + ";" + std::to_string(static_cast<long long>(length_)) + ";" +
                  std::to_string(works_) + "\n";
    }
    void PROG_END_PROG() override {
        // Leaving before create_directories means an empty job gets no folder either.
        if (CUT_COUNTER == 0) return;
        std::filesystem::create_directories(out_);
        const std::string path = (std::filesystem::path(out_) / "cuts.txt").string();
        // The temporary stream closes at the end of this statement, so the file is flushed before
        // its path is listed.
        std::ofstream(path, std::ios::binary) << lines_;
        written_files.push_back(path);
        JOB_NAME = "cuts";
    }

private:
    std::string out_;
    std::string lines_;
    double length_ = 0.0;
    int works_ = 0;
};

class OtherPost : public CutListPost {
    using CutListPost::CutListPost;
};

class Helper : public CutListPost {
    using CutListPost::CutListPost;
};

#if KELVIO_PLUGIN_VARIANT == 1
[[maybe_unused]] const KelvioPostFactory FACTORIES[] = {
    kelvio::post_factory<CutListPost>("CutListPost", "Kesim listesi"),
    kelvio::post_factory<OtherPost>("OtherPost", "Öteki")};
#elif KELVIO_PLUGIN_VARIANT == 2
[[maybe_unused]] const KelvioPostFactory FACTORIES[] = {kelvio::post_factory<Helper>("Helper", "Yardımcı")};
#else
// Variants 0, 3 and 4 share this table; variant 3 never hands it out, hence maybe_unused. Helper
// stands first, so the post class is not simply entry 0.
[[maybe_unused]] const KelvioPostFactory FACTORIES[] = {
    kelvio::post_factory<Helper>("Helper", "Yardımcı"),
    kelvio::post_factory<CutListPost>("CutListPost", "Kesim listesi")};
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) int kelvio_post_plugin_v1(KelvioPostPlugin* plugin, char* error,
                                                                            std::size_t error_size) {
#if KELVIO_PLUGIN_VARIANT == 3
    (void)plugin;
    kelvio::plugin_detail::put_message(error, error_size, "Eklenti başlatılamadı: lisans dosyası yok");
    return 1;
#else
    (void)error;
    (void)error_size;
    plugin->abi = KELVIO_PLUGIN_VARIANT == 4 ? kelvio::POST_PLUGIN_ABI + 1 : kelvio::POST_PLUGIN_ABI;
    plugin->count = sizeof(FACTORIES) / sizeof(FACTORIES[0]);
    // The table has static storage, so the pointer stays valid while the library is loaded and the
    // caller has nothing to free.
    plugin->factories = FACTORIES;
    return 0;
#endif
}
