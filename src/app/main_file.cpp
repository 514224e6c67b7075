// Opening a job file and closing the window.
#include "app/main.hpp"

namespace kelvio::app {

void MainWindow::open_file(const std::string& path) {
    try {
        // If opening throws, the assignment never happens: the old document, its tree and the
        // remembered path all stay.
        doc = Document::open(path);
    } catch (const std::exception& e) {
        prompter().error("Açılamadı", e.what());
        return;
    }
    cfg["last"] = path;
    _save_cfg(cfg);
    rebuild_tree();
    // The first cut of the first bar that has one is selected; bars with 0, 0 and 3 cuts give the
    // third bar's. Without cuts it is the job record.
    Record* first = doc.job.job.get();
    for (const auto& bar : doc.job.bars) {
        if (!bar->cuts.empty()) {
            first = bar->cuts.front().get();
            break;
        }
    }
    select(first);
    check_all();
}

void MainWindow::on_close() {
    _save_cfg(cfg);
    if (ip_.exists(".")) ip_.call({"destroy", "."});
}

}  // namespace kelvio::app
