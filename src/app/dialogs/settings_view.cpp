/*
 * Shows a SettingsForm as a window with four tabs. Each input row ties one key to a control, a Tk
 * variable and a string field of the form. The variable takes its first value from the field, but
 * edits stay in the variable until pull() copies them back on save. The form then checks the
 * values: a failure is shown as a message, success becomes the dialog's answer. Handlers that
 * change the form directly must therefore update the variable too, or pull() would undo them.
 */
#include "app/dialogs/settings_view.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <utility>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/fileio.hpp"
#include "tk/interp.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

// ------------------------------------------------------------ SettingsDialog

SettingsDialog::SettingsDialog(tk::Interp& ip, const std::string& master, const json::Json& cfg,
                               tk::Prompter& prompter, SettingsForm::Env env)
    : Dialog(ip, master, "Ayarlar", "900x560"), form_(cfg, std::move(env)), prompter_(prompter) {
    const std::string& w = window();
    // The button bar is made before the notebook, which expands, so that it keeps its room.
    save_btn_ = buttons(w, "Kaydet", [this] { save(); }) + ".ok";
    notebook_ = child_path(w, "nb");
    ip.call({"ttk::notebook", notebook_});
    ip.call({"pack", notebook_, "-side", "top", "-fill", "both", "-expand", "1"});
    // The first word names the tab's frame and is the key for `tabs_`; the second is only its
    // title. Keys start in lower case because Tk refuses window names that begin with a capital.
    const std::pair<const char*, const char*> tabs[] = {
        {"general", "Genel"},
        {"machine", "Makine"},
        {"folders", "Dosya ve klasörler"},
        {"processing", "İşleme ve güvenlik"},
    };
    for (const auto& [key, title] : tabs) {
        const std::string tab = notebook_ + "." + key;
        ip.call({"ttk::frame", tab, "-padding", "18"});
        // Column 1 holds the controls and takes the spare width, while labels and buttons keep
        // their size.
        ip.call({"grid", "columnconfigure", tab, "1", "-weight", "1"});
        ip.call({notebook_, "add", tab, "-text", title});
        // Has to be filled before the helpers below are used, since they look a tab up with at(),
        // which throws for an unknown key.
        tabs_.emplace(key, tab);
    }
    // The heading takes grid row 0, so the rows of each tab are numbered from 1.
    auto heading = [&](const std::string& tab, const std::string& text) {
        const std::string l = tabs_.at(tab) + ".head";
        ip.call({"ttk::label", l, "-text", text, "-font", theme::UI_BOLD.spec()});
        ip.call({"grid", l, "-row", "0", "-column", "0", "-columnspan", "3", "-sticky", "w", "-pady", "0 10"});
    };
    // `name` becomes part of the widget path and must be unique within its tab, which is why the
    // two notes under "folders" have different names.
    auto note = [&](const std::string& tab, int r, const std::string& name, const std::string& text,
                    std::string_view colour) {
        const std::string l = tabs_.at(tab) + "." + name;
        ip.call({"ttk::label", l, "-text", text, "-foreground", std::string(colour), "-wraplength", "740", "-justify",
                 "left"});
        ip.call({"grid", l, "-row", tk::num(r), "-column", "0", "-columnspan", "3", "-sticky", "w", "-pady", "2 8"});
    };
    // This helper captures by reference, which is fine because it is only called inside the
    // constructor. The `fn` it passes on runs later and must own or outlive whatever it uses.
    auto choose_button = [&](const std::string& tab, int r, const std::string& key, std::function<void()> fn) {
        const std::string b = tabs_.at(tab) + ".pick_" + key;
        ip.call({"ttk::button", b, "-text", "Seç…", "-command", command(std::move(fn))});
        ip.call({"grid", b, "-row", tk::num(r), "-column", "2", "-sticky", "w", "-padx", "6 0", "-pady", "4"});
    };
    // The returned handler copies `key`, as it runs long after the constructor's strings are gone.
    // The key must equal that of the row it fills. A cancelled choice leaves the variable alone,
    // and a chosen folder reaches the form at the next pull().
    auto folder_chooser = [this](const std::string& key) {
        return [this, key] {
            auto chosen = prompter_.choose_folder("Klasör seç");
            if (chosen) vars_.at(key)->set(utf8_of(*chosen));
        };
    };

    // Genel
    heading("general", "Arayüz ve makine kimliği");
    {
        const std::string c = row("general", 1, "Dil", "language", &form_.language, "22");
        std::vector<std::string> langs(i18n::LANGUAGES.begin(), i18n::LANGUAGES.end());
        // The values are set after row() has made the control; a key that row() does not treat as
        // a choice would give a plain entry, which has no such option.
        ip.call({c, "configure", "-values", ip.make_list(langs)});
    }
    row("general", 2, "Makine adı", "machine_name", &form_.machine_name);
    row("general", 3, "Makine açıklaması", "machine_description", &form_.machine_description);

    // Makine
    heading("machine", "Makine kaynağı");
    {
        const std::string c = row("machine", 1, "Makine profili", "profile", &form_.profile_choice);
        ip.call({c, "configure", "-values", ip.make_list(form_.profile_names())});
        if (form_.builtin()) {
            ip.call({c, "state", "disabled"});
        } else {
            // The row "mcf" is created further down, and only without the built-in package. This
            // binding depends on the same condition, so the lookup of "mcf" in the handler finds
            // its variable.
            ip.call({"bind", c, "<<ComboboxSelected>>", command([this] {
                         form_.choose_profile(vars_.at("profile")->get());
                         // Without this the entry would keep the old path, and pull() would write
                         // it back over the one the profile has just set.
                         vars_.at("mcf")->set(form_.mcf);
                     })});
        }
    }
    // With the built-in package there is no "mcf" row, hence no variable for it, and pull() leaves
    // the form's path untouched.
    if (form_.builtin()) {
        const std::string t = tabs_.at("machine");
        ip.call({"ttk::label", t + ".lock_l", "-text", "Makine kaynağı"});
        ip.call({"grid", t + ".lock_l", "-row", "2", "-column", "0", "-sticky", "w", "-pady", "4", "-padx", "0 12"});
        ip.call({"ttk::label", t + ".lock", "-text", "Kelvio yerleşik makine paketi — kaynak yolu kilitli"});
        ip.call({"grid", t + ".lock", "-row", "2", "-column", "1", "-sticky", "w", "-pady", "4"});
    } else {
        row("machine", 2, "Makine dosyası (.mcf)", "mcf", &form_.mcf);
        choose_button("machine", 2, "mcf", [this] {
            auto chosen = prompter_.open_file("Makine dosyası seç", {{"Makine", {"*.mcf"}}, {"Tümü", {"*.*"}}});
            if (!chosen) return;
            // The form takes the path first and the entry is then set from the form, so both show
            // the same value.
            form_.choose_mcf(utf8_of(*chosen));
            vars_.at("mcf")->set(form_.mcf);
        });
    }
    {
        // The choices show in the window's language; the form keeps "Sol" and "Sağ".
        const std::string c = row("machine", 3, "Makine yönü", "direction", &form_.direction, "16");
        ip.call({c, "configure", "-values", ip.make_list(SettingsForm::direction_choices())});
        // row() has started the variable with the form's own word; it is replaced by the
        // translated one so that it matches the offered choices.
        vars_.at("direction")->set(form_.shown_direction());
    }

    // Dosya ve klasörler
    heading("folders", "Çıktı ve profil klasörleri");
    row("folders", 1, "NC çıktı klasörü", "out", &form_.out);
    choose_button("folders", 1, "out", folder_chooser("out"));
    row("folders", 2, "Profil DXF klasörü", "dxf_dir", &form_.dxf_dir);
    choose_button("folders", 2, "dxf_dir", folder_chooser("dxf_dir"));
    row("folders", 3, "Harici profil veri klasörü", "salverna_dir", &form_.salverna_dir);
    choose_button("folders", 3, "salverna_dir", folder_chooser("salverna_dir"));
    note("folders", 4, "note",
         "Harici profil veri klasöründen profil veritabanı ve DXF kesitleri okunur.\n"
         "Makine ve takımlar seçili makine kaynağından yüklenir.",
         theme::C["muted"]);
    note("folders", 5, "warn", "Aynı adlı NC dosyaları mevcut çıktı klasöründe üzerine yazılabilir.", theme::C["warn"]);

    // İşleme ve güvenlik
    heading("processing", "İşleme mesafeleri");
    // A width of 14 characters keeps the number field short; rows without a width stretch with the
    // window.
    row("processing", 1, "Ek güvenlik mesafesi (mm)", "safety_extra", &form_.safety_extra, "14");
    note("processing", 2, "safety_note",
         "Profilin mevcut yüzey yüksekliği/genişliğine eklenir; başlangıç konumunu uzaklaştırır.", theme::C["muted"]);
    row("processing", 3, "Derinliğe ek dalma (mm)", "depth_extra", &form_.depth_extra, "14");
    note("processing", 4, "depth_note",
         "0: girilen derinlik aynen işlenir. Bu değer malzemeye ek giriş yaptırır; başlangıç güvenlik mesafesinden "
         "ayrıdır.",
         theme::C["muted"]);
}

// Closing cannot be left to the base class, whose destructor runs only after this class's members,
// the Tk variables among them, have been destroyed.
SettingsDialog::~SettingsDialog() {
    try {
        close();  // the widgets go before the variables they show
    } catch (...) {
        // A destructor lets nothing out; a window already gone has nothing to close.
    }
}

// Creates label, variable and control for one key and returns the control's path for further
// setup. Keys must be unique across all tabs, because the three maps are shared and emplace()
// ignores a repeated key.
std::string SettingsDialog::row(const std::string& tab, int r, const std::string& label, const std::string& key,
                                std::string* field, const std::string& width) {
    tk::Interp& ip = interp();
    const std::string t = tabs_.at(tab);
    const std::string l = t + ".l_" + key;
    ip.call({"ttk::label", l, "-text", label});
    ip.call({"grid", l, "-row", tk::num(r), "-column", "0", "-sticky", "w", "-pady", "4", "-padx", "0 12"});
    auto var = std::make_unique<tk::Var>(ip, *field);
    const std::string c = t + ".c_" + key;
    // The keys that get a combobox. A new row with fixed choices has to be added here.
    const bool choice = key == "language" || key == "profile" || key == "direction";
    std::vector<std::string> words = {choice ? "ttk::combobox" : "ttk::entry", c, "-textvariable", var->name()};
    if (choice) {
        words.push_back("-state");
        // Readonly stops the user from typing a value of their own, yet the program can still
        // change the text through the variable.
        words.push_back("readonly");
    }
    if (!width.empty()) {
        words.push_back("-width");
        words.push_back(width);
    }
    ip.call(words);
    ip.call({"grid", c, "-row", tk::num(r), "-column", "1", "-sticky", width.empty() ? "ew" : "w", "-pady", "4"});
    vars_.emplace(key, std::move(var));
    // A raw pointer into `form_`, valid as long as the dialog lives because the form is its member
    // and is not replaced.
    fields_.emplace(key, field);
    controls_.emplace(key, c);
    return c;
}

void SettingsDialog::pull() {
    for (const auto& [key, field] : fields_)
        if (key != "profile") *field = vars_.at(key)->get();
    // After the loop `direction` holds the text as shown. It must be turned back into "Sol" or
    // "Sağ" before form_.save(), which stores "1" only for "Sağ".
    form_.take_shown_direction(form_.direction);
}

// Reads the live variable, so it returns what is typed now, even before pull() has run.
std::string SettingsDialog::v_depth_extra() const { return vars_.at("depth_extra")->get(); }

// Fetches the typed values first, as the form would otherwise check stale ones. After an error the
// method returns without an answer, so the user can correct the entry and save again.
void SettingsDialog::save() {
    pull();
    auto answer_value = form_.save();
    if (!answer_value) {
        prompter_.error("Ayarlar", form_.error());
        return;
    }
    answer(std::move(*answer_value));
}

}  // namespace kelvio::app
