/*
 * Holds the logic of the tool database window and of the one-tool editor; questions and messages
 * go through a Prompter, drawing through callbacks. The database dialog owns a ToolFile and keeps
 * ids_ in step with its tools. Changes to the tools end in fill, which sorts, filters, reselects
 * and tells the view. Saving, exporting and importing pass _authorize_change before they touch a
 * file. The editor works on copies of a block's texts in vars_: set changes a copy and queues a
 * redraw, and only ok writes to the block, after its checks.
 */
#include "app/tools/tooldlg.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/toolshare.hpp"

namespace kelvio::app {

namespace {

// Built on the first call and shared by the export and import file dialogs, so both offer the same
// file type.
const std::vector<tk::FileType>& share_types() {
    static const std::vector<tk::FileType> types{{"Kelvio takım paylaşımı", {"*.kelviotool"}}};
    return types;
}

// The separator goes only between parts: none gives an empty text, one part comes back alone.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out += sep;
        out += parts[i];
    }
    return out;
}

// A prompt inside a guarded step was cancelled: stop without a message.
struct Cancelled {};

}  // namespace

std::string _g(double v) { return text::format_g(v, 6); }

// Cuts the fraction off towards zero, so 12.9 gives "12" and -3.7 gives "-3". Values that are not
// finite or come near the limit of long long, about 9.22e18, are printed by _g instead, because
// converting them would be undefined.
std::string int_text(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return _g(v);
    return std::to_string(static_cast<long long>(std::trunc(v)));
}

// The fraction is dropped before the comparison, so 2.9 finds the label of code 2. The result is a
// view of the text in SIDES; a value without a label gives nothing.
std::optional<std::string_view> side_label(double face) {
    if (!std::isfinite(face)) return std::nullopt;
    const double t = std::trunc(face);
    for (const Label& s : SIDES)
        if (t == s.code) return s.text;
    return std::nullopt;
}

std::string place_text(const ToolBlock& b) { return "T" + int_text(b.num("TPlace")); }

// Passes 1 as the fallback, so a block without the flag counts as active. Any other value than 0
// does too.
bool block_active(const ToolBlock& b) { return b.num("TIsActive", 1) != 0; }

// A face without a label shows its stored text, so the user still sees what the file holds.
std::string side_text(const ToolBlock& b) {
    if (auto l = side_label(b.num("TXSide"))) return std::string(*l);
    return b.get("TXSide");
}

// The label stands in the window title and in the save message. A resource path gets the built-in
// label; a file whose name contains one of two fixed fragments, in any letter case, gets a general
// label; any other file shows its bare name without folders.
std::string source_label_for(const std::string& path) {
    if (machine_store::is_resource(path)) return std::string(BUILTIN_LABEL);
    const std::string base = utf8_of(path_from_utf8(path).filename());
    const std::string folded = text::casefold(base);
    if (folded.find("salverna") != std::string::npos || folded.find("nortiva") != std::string::npos)
        return "Harici takım dosyası";
    return base;
}

// ---------------------------------------------------------------- the database window

ToolDatabaseDialog::ToolDatabaseDialog(std::string tool_path, tk::Prompter& prompter, std::function<void()> on_saved,
                                       Authorize authorize, OpenEditor editor)
    : open_editor(std::move(editor)),
      path_(std::move(tool_path)),
      prompter_(prompter),
      on_saved_(std::move(on_saved)),
      authorize_(std::move(authorize)),
      source_label_(source_label_for(path_)),
      tf_(std::make_unique<ToolFile>(path_)),
      browser_(*this) {
    reset_ids();
    fill();
}

bool ToolDatabaseDialog::builtin() const { return machine_store::is_resource(path_); }

// ids_[i] belongs to tf_->tools[i]. The counter runs on and is not restarted, so an id from before
// an import cannot name a new tool: after ids 1 to 3, two imported tools get 4 and 5.
void ToolDatabaseDialog::reset_ids() {
    ids_.clear();
    for (std::size_t i = 0; i < tf_->tools.size(); ++i) ids_.push_back(++next_id_);
}

// Compares addresses and not contents, so `b` must be an element of tf_->tools. A copy gives an
// empty id, even when its fields are equal.
std::string ToolDatabaseDialog::id_of(const ToolBlock& b) const {
    for (std::size_t i = 0; i < tf_->tools.size(); ++i)
        if (&tf_->tools[i] == &b) return "tool" + std::to_string(ids_[i]);
    return {};
}

// The pointer is good only until the list of tools changes; code that adds or removes a tool has
// to look the block up again by id.
ToolBlock* ToolDatabaseDialog::block_of(const std::string& id) {
    for (std::size_t i = 0; i < tf_->tools.size(); ++i)
        if ("tool" + std::to_string(ids_[i]) == id) return &tf_->tools[i];
    return nullptr;
}

ToolBlock* ToolDatabaseDialog::_sel() { return selected_ ? block_of(*selected_) : nullptr; }

void ToolDatabaseDialog::notify() {
    if (on_update) on_update();
}

// Rebuilds the rows, the selection and the title from the file's present state. An id given in
// `select` takes precedence over the selection held so far.
void ToolDatabaseDialog::fill(std::optional<std::string> select) {
    // Copied first, because selected_ is cleared below before the new choice is made.
    const std::optional<std::string> remembered = selected_;
    rows_.clear();
    // Sorts indices and leaves the blocks where they are, so the order in the file and the pairing
    // with ids_ stay untouched.
    std::vector<std::size_t> order(tf_->tools.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Read once per tool before sorting. The sort is stable, so tools with the same number keep
    // their file order: places 3, 1, 3 give the order 1, 0, 2.
    std::vector<double> places;
    places.reserve(order.size());
    for (const ToolBlock& b : tf_->tools) places.push_back(b.num("TPlace"));
    // NaN cannot come out of num(); infinities sort at the ends.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    for (std::size_t i : order) {
        const ToolBlock& b = tf_->tools[i];
        if (!browser_.matches(b)) continue;
        ToolRow row;
        row.id = "tool" + std::to_string(ids_[i]);
        // Counts the rows already shown and not the file index, so the stripes keep alternating
        // when the filter leaves tools out.
        row.odd = rows_.size() % 2 == 1;
        row.inactive = !block_active(b);
        row.values = {place_text(b),
                      b.get("TIdent"),
                      b.get("TType"),
                      _g(b.num("TDiameter")),
                      _g(b.num("TLengthCutting")),
                      _g(b.num("TLengthTotal")),
                      _g(b.num("TLengthIntrusion")),
                      "S" + _g(b.num("TSpeed")) + " / F" + _g(b.num("TForward")),
                      side_text(b),
                      b.get("TDescription"),
                      block_active(b) ? "✔" : "✖"};
        rows_.push_back(std::move(row));
    }
    // The wanted tool stays selected only if it has a row. When the filter hides it, or it was
    // deleted, the first row is selected; with no rows nothing is.
    const std::optional<std::string> target = select ? select : remembered;
    selected_.reset();
    if (target && std::any_of(rows_.begin(), rows_.end(), [&](const ToolRow& r) { return r.id == *target; }))
        selected_ = target;
    else if (!rows_.empty())
        selected_ = rows_.front().id;
    title_ = std::string(tf_->dirty ? "* " : "") + "Takım veritabanı - " + source_label_;
    browser_.refresh();
    notify();
}

// An id that names no tool clears the selection. The rows are not rebuilt; only the browser and
// the panel are told.
void ToolDatabaseDialog::select(const std::optional<std::string>& id) {
    selected_ = (id && block_of(*id) != nullptr) ? id : std::nullopt;
    browser_.show_tool(_sel());
    if (on_panel) on_panel();
}

void ToolDatabaseDialog::edit() {
    ToolBlock* b = _sel();
    if (b == nullptr || !open_editor) return;
    // A copy of the id, because fill resets selected_ while it works.
    const std::string id = *selected_;
    // The editor changes the block in place. Only a true answer marks the file as changed and
    // rebuilds the rows.
    if (open_editor(*b, tf_->materials())) {
        tf_->dirty = true;
        fill(id);
    }
}

// A new tool starts as a copy of the selected one, else of the first one. With an empty file there
// is nothing to copy and the call does nothing.
void ToolDatabaseDialog::new_() {
    const ToolBlock* src = _sel();
    if (src == nullptr && !tf_->tools.empty()) src = &tf_->tools.front();
    if (src == nullptr) return;
    const ToolBlock copy = *src;  // add_copy may move the blocks
    tf_->add_copy(copy);
    // Pairs the new last block with an id at once, since fill reads one for every tool.
    ids_.push_back(++next_id_);
    const std::string id = "tool" + std::to_string(ids_.back());
    // Called before the editor opens, so the new row is already in the list, and again afterwards
    // to show the edited values. The copy stays in the list whatever the editor answers.
    fill(id);
    if (open_editor) {
        if (ToolBlock* b = block_of(id)) open_editor(*b, tf_->materials());
    }
    fill(id);
}

void ToolDatabaseDialog::delete_() {
    ToolBlock* b = _sel();
    if (b == nullptr) return;
    if (!prompter_.ask_yes_no("Sil", place_text(*b) + " " + b->get("TIdent") + " silinsin mi?")) return;
    // The position is worked out before the removal, after which `b` no longer points to this
    // tool.
    const auto index = static_cast<std::size_t>(b - tf_->tools.data());
    const std::size_t before = tf_->tools.size();
    tf_->remove(*b);
    // The id goes only when a block really went, so both lists stay equally long. Removing index 1
    // from the ids 4, 5, 6 leaves 4 and 6.
    if (tf_->tools.size() < before) ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(index));
    selected_.reset();
    fill();
}

// An empty result means that the change is refused. For a file that is not built in, the grant
// comes back without a password, so callers may read grant->password only when builtin() is true.
std::optional<Grant> ToolDatabaseDialog::_authorize_change() {
    if (!builtin()) return Grant{};
    if (!authorize_) {
        prompter_.error("Erişim reddedildi", "Takım parolası gerekiyor.");
        return std::nullopt;
    }
    std::optional<Secret> password = authorize_();
    // A cancelled or empty password ends the step without a message.
    if (!password || password->empty()) return std::nullopt;
    return Grant{std::move(password)};
}

// A non-empty `replaced` turns the message into a warning with a note added. The parameter `text`
// does not get in the way of text::, because a name before :: is looked up among namespaces and
// types only.
void ToolDatabaseDialog::_tell_saved(const std::string& title, const std::string& text, const std::string& replaced) {
    if (replaced.empty()) {
        prompter_.info(title, text);
        return;
    }
    prompter_.warning(title, text + "\n\n" + text::replaced_note(replaced, text::Encoding::Cp1252));
}

// Returns true only after the file has been written. The tools are validated before the write, so
// a list with errors leaves the file as it is.
bool ToolDatabaseDialog::save() {
    if (!_authorize_change()) return false;
    const std::vector<std::string> errors = tf_->validate();
    if (!errors.empty()) {
        // The failures mark the tools' names, which show as stored.
        prompter_.error("Takım hatası", join(errors, "\n"));
        return false;
    }
    std::string replaced;
    try {
        tf_->save({}, &replaced);
    } catch (const std::exception& e) {
        prompter_.error("Takımlar kaydedilemedi", marked_message(e));
        return false;
    }
    // Rebuilds the title too, whose star follows tf_->dirty, before on_saved_ tells the owner.
    fill();
    if (on_saved_) on_saved_();
    _tell_saved("Kaydedildi",
                "Takımlar kaydedildi:\n" + source_label_ + "\n\nBundan sonra üretilen G-kodu bu değerleri kullanır.",
                replaced);
    return true;
}

// True means that the caller may go on. Yes passes on the result of save, No goes on without
// saving, and a cancelled question stops the caller.
bool ToolDatabaseDialog::_save_pending() {
    if (!tf_->dirty) return true;
    const std::optional<bool> answer = prompter_.ask_yes_no_cancel(
        "Kaydedilmemiş takım değişikliği",
        "Önce mevcut takım değişiklikleri kaydedilsin mi? Hayır derseniz kaydedilmemiş değişiklikler aktarılmaz.");
    if (!answer) return false;
    if (!*answer) return true;
    return save();
}

// Packs the stored tool file and not the tools in memory, which is why pending changes are offered
// for saving first. After a No the package holds the last saved state.
void ToolDatabaseDialog::export_protected() {
    if (!_save_pending()) return;
    std::optional<Grant> grant = _authorize_change();
    if (!grant) return;
    Secret password;
    if (builtin()) {
        // _authorize_change gives a built-in file a password that is not empty, so reading it here
        // is valid. Other files have no such password and ask for a new one twice.
        password = std::move(*grant->password);
    } else {
        std::optional<Secret> first =
            prompter_.ask_secret("Takım verisini paylaş", "Paylaşım parolası (en az 12 karakter):");
        if (!first) return;
        std::optional<Secret> second =
            prompter_.ask_secret("Paylaşım parolasını doğrula", "Paylaşım parolasını tekrar yazın:");
        if (!second) return;
        if (!(*first == *second)) {
            prompter_.error("Paylaşım parolası", "Parolalar eşleşmiyor.");
            return;
        }
        password = std::move(*first);
    }
    // The grant is not needed any more: its password, if it had one, has been moved into
    // `password`.
    grant.reset();
    const std::optional<std::filesystem::path> target = prompter_.save_file(
        "Şifreli takım verisini kaydet", share_types(), {}, std::string(SHARE_FILE), ".kelviotool");
    if (!target) return;
    try {
        // The package is complete in memory before the target is written, so a failure to read or
        // pack leaves an existing target file alone.
        const std::string raw = read_bytes(path_);
        const std::string package = toolshare::export_tools(raw, password);
        write_file_durable(*target, package);
    } catch (const std::exception& e) {
        prompter_.error("Paylaşılamadı", marked_message(e));
        return;
    }
    prompter_.info("Paylaşım hazır", "Şifreli takım dosyası oluşturuldu. Bu dosya takım parolasıyla açılır. "
                                     "PP ve makine ayarları dosyada yok.");
}

// Replaces all tools with those of a shared file. The package is opened, parsed, validated and
// confirmed first; tf_ changes only after the write has succeeded, so each earlier way out keeps
// the present tools.
void ToolDatabaseDialog::import_protected() {
    if (!_save_pending()) return;
    std::optional<Grant> grant = _authorize_change();
    if (!grant) return;
    const std::optional<std::filesystem::path> source =
        prompter_.open_file("Şifreli takım verisini aç", share_types());
    if (!source) return;
    std::string opened;
    std::unique_ptr<ToolFile> parsed;
    try {
        const std::string package = read_file(*source);
        // Throws on a cancelled prompt so that one handler ends the import from either place that
        // calls it.
        auto ask_and_open = [&](const std::string& prompt) {
            std::optional<Secret> answer = prompter_.ask_secret("Takım verisini içe al", prompt);
            if (!answer) throw Cancelled{};
            return toolshare::import_tools(package, *answer);
        };
        if (builtin()) {
            // The password just given for the built-in tools is tried first. Only a
            // PermissionDenied leads to the second question; other failures go to the outer
            // handler.
            try {
                opened = toolshare::import_tools(package, *grant->password);
            } catch (const PermissionDenied&) {
                // An exception thrown here leaves the inner try altogether, so a cancel or a
                // second wrong password reaches the outer handlers.
                opened = ask_and_open("Bu dosyanın paylaşım parolası:");
            }
        } else {
            opened = ask_and_open("Paylaşım parolası:");
        }
        grant.reset();
        parsed = std::make_unique<ToolFile>(path_, opened);
        const std::vector<std::string> errors = parsed->validate();
        // A package without tools is refused like one with errors, because it would otherwise
        // empty the list.
        if (parsed->tools.empty() || !errors.empty())
            throw InvalidValue("Takım dosyası geçersiz. " + join(errors, " "));
    } catch (const Cancelled&) {
        // Cancelled does not derive from std::exception, so it needs this handler of its own; the
        // user gets no message.
        return;
    } catch (const std::exception& e) {
        prompter_.error("İçe alınamadı", marked_message(e));
        return;
    }
    if (!prompter_.ask_yes_no("Takımları değiştir", "Mevcut takım verisi, paylaşılan " +
                                                        i18n::data(std::to_string(parsed->tools.size())) +
                                                        " takımla değiştirilsin mi?"))
        return;
    std::string replaced;
    try {
        // The built-in file receives the opened bytes unchanged, and `replaced` stays empty. Other
        // files are written by ToolFile::save, which may fill it.
        if (builtin())
            write_bytes(path_, opened);
        else
            parsed->save({}, &replaced);
    } catch (const std::exception& e) {
        prompter_.error("İçe alınamadı", marked_message(e));
        return;
    }
    // The new list matches what was just stored, so there is nothing left to save.
    parsed->dirty = false;
    tf_ = std::move(parsed);
    // The old ids belong to the tools that were replaced, so new ones are given and the selection
    // is dropped before fill reads them.
    reset_ids();
    selected_.reset();
    fill();
    if (on_saved_) on_saved_();
    _tell_saved("Takımlar alındı", "Takım verisi yüklendi; bundan sonra üretilen NC çıktıları bu değerleri kullanır.",
                replaced);
}

// True lets the window close. A cancelled question keeps it open, and so does a save that was
// asked for and failed.
bool ToolDatabaseDialog::close() {
    if (!tf_->dirty) return true;
    const std::optional<bool> answer =
        prompter_.ask_yes_no_cancel("Kaydedilmedi", "Takım değişiklikleri kaydedilsin mi?");
    if (!answer) return false;
    if (*answer) return save();
    return true;
}

}  // namespace kelvio::app

// ---------------------------------------------------------------- one-tool editor

namespace kelvio::app {

bool _is_num(std::string_view t) { return text::read_number(t).has_value(); }

namespace {

std::optional<double> read_num(std::string_view t) { return text::read_number(t); }

// Lists the editor's fields. Their order matters beyond the layout: the constructor creates the
// values in this order, and ok checks and writes them in it. `tech` holds the keys for one
// material, so the other materials' values get no field from this list.
std::vector<ToolFieldSpec> editor_fields(const std::array<std::string, 5>& tech) {
    using C = Control;
    std::vector<ToolFieldSpec> f;
    const std::string id = "Takım kimliği", info = "Takım bilgileri";
    f.push_back({1, id, "TAKIM NUMARASI", "TPlace", C::Entry, 24, {}});
    f.push_back({1, id, "TAKIM ADI", "TIdent", C::Entry, 24, {}});
    f.push_back({1, id, "AÇIKLAMA", "TDescription", C::Entry, 24, {}});
    // Each choice pairs the text shown with the value stored in the block.
    f.push_back({1, id, "TAKIM TİPİ", "TType", C::Toggles, 0,
                 {{"Freze", "MILL"}, {"Matkap", "DRILL"}, {"Testere", "SAW"}}});
    f.push_back({1, id, "Delme için kullanılabilir", "TDrill", C::Check, 0, {}});
    f.push_back({1, id, "Takım aktif", "TIsActive", C::Check, 0, {}});
    f.push_back({1, info, "Çap", "TDiameter", C::Entry, 10, {}});
    f.push_back({1, info, "Kesici ağız boyu (mm)", "TLengthCutting", C::Entry, 10, {}});
    f.push_back({1, info, "Şafta kadar boy (mm)", "TLengthIntrusion", C::Entry, 10, {}});
    f.push_back({1, info, "Şaft çapı (mm)", "TShankDiameter", C::Entry, 10, {}});
    f.push_back({1, info, "Toplam boy", "TLengthTotal", C::Entry, 10, {}});
    f.push_back({1, info, "Ön kesim (mm)", "TPreCut", C::Entry, 10, {}});
    f.push_back({1, info, "Takım açısı (°)", "TAngle", C::Entry, 10, {}});
    f.push_back({1, info, "Pens çapı (mm)", "TColletD", C::Entry, 10, {}});
    f.push_back({1, info, "Pens boyu (mm)", "TColletL", C::Entry, 10, {}});
    f.push_back({2, "", "ÇALIŞMA BÖLGESİ", "TXSide", C::Toggles, 0,
                 {{"Üst", "1"}, {"Ön", "2"}, {"Arka", "3"}, {"Alt", "6"}, {"Ara açılar", "7"}}});
    // Builds four keys from two letters: TXSAngleAMin, TXSAngleAMax, TXSAngleCMin and
    // TXSAngleCMax.
    for (const char* axis : {"A", "C"}) {
        const std::string card = std::string(axis) + " açısı · derece";
        f.push_back({2, card, "En küçük (°)", std::string("TXSAngle") + axis + "Min", C::Entry, 10, {}});
        f.push_back({2, card, "En büyük (°)", std::string("TXSAngle") + axis + "Max", C::Entry, 10, {}});
    }
    // Entry i of TECH_COLS gives the label for tech[i], so TECH_COLS may not have more entries
    // than the five keys.
    for (std::size_t i = 0; i < TECH_COLS.size(); ++i)
        f.push_back({3, "", std::string(TECH_COLS[i].label), tech[i], C::Entry, 11, {}});
    std::vector<std::pair<std::string, std::string>> cool;
    for (const Label& c : COOL) cool.emplace_back(std::string(c.text), std::to_string(c.code));
    f.push_back({3, "Soğutma", "", "TCoolType", C::Radio, 0, cool});
    f.push_back({3, "Soğutma", "Aralık süresi (ms)  → T", "TCoolTimeSlice", C::Entry, 8, {}});
    f.push_back({3, "Soğutma", "Soğutma oranı  → H", "TCoolRatio", C::Entry, 8, {}});
    f.push_back({3, "Dönüş yönü", "", "TRotationalDir", C::Radio, 0, {{"M3 (sağ)", "1"}, {"M4 (sol)", "0"}}});
    return f;
}

}  // namespace

ToolEditDialog::ToolEditDialog(ToolBlock& block, std::vector<std::string> materials, tk::Prompter& prompter,
                               tk::Scheduler& scheduler)
    : b(block), materials_(std::move(materials)), prompter_(prompter), pending_(scheduler) {
    title_ = "Takım verisi - " + place_text(b) + "  " + b.get("TIdent");
    // Only materials that also have a suffix can be chosen, since the suffix is part of the field
    // keys.
    const std::size_t n = std::min(materials_.size(), MAT_SUFFIX.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The first name that starts with "alum", in any letter case, becomes the material:
        // "Steel", "Aluminium" gives index 1. Without a match mat_ keeps its initial value.
        if (text::casefold(materials_[i]).starts_with("alum")) {
            mat_ = static_cast<int>(i);
            break;
        }
    }
    // Must follow the choice of the material, because tech_keys builds the keys from mat_.
    fields_ = editor_fields(tech_keys());
    // Creates every field's value at once, so ok covers fields whose widgets were not opened.
    for (const ToolFieldSpec& f : fields_) _var(f.key, f.control == Control::Check ? ToolFieldKind::Check : ToolFieldKind::Text);
}

// A queued draw holds `this` and must not run after the dialog is gone.
ToolEditDialog::~ToolEditDialog() { pending_.cancel(); }

// Falls back to a number counted from 1: index 1 without a name gives "Malzeme 2".
std::string ToolEditDialog::material_label() const {
    const auto i = static_cast<std::size_t>(mat_);
    if (i < materials_.size() && !materials_[i].empty()) return materials_[i];
    return "Malzeme " + std::to_string(mat_ + 1);
}

// Each key is a column's key followed by the suffix of the current material, so mat_ must be a
// valid index into MAT_SUFFIX.
std::array<std::string, 5> ToolEditDialog::tech_keys() const {
    std::array<std::string, 5> keys;
    for (std::size_t i = 0; i < TECH_COLS.size(); ++i)
        keys[i] = std::string(TECH_COLS[i].key) + std::string(MAT_SUFFIX[static_cast<std::size_t>(mat_)]);
    return keys;
}

// Returns the edited text of a key and creates it from the block on first use. Later calls return
// the existing text and ignore `kind`, so edits are not overwritten.
std::string& ToolEditDialog::_var(const std::string& key, ToolFieldKind kind) {
    auto it = vars_.find(key);
    if (it != vars_.end()) return it->second.second;
    std::string initial = b.get(key);
    if (kind == ToolFieldKind::Check) {
        // A check box knows only "1" and "0": an empty text or "0", also with blanks around it,
        // gives "0", and any other text such as "2" gives "1".
        const std::string_view t = text::strip(initial);
        initial = (!t.empty() && t != "0") ? "1" : "0";
    }
    order_.push_back(key);
    return vars_.emplace(key, std::make_pair(kind, std::move(initial))).first->second.second;
}

bool ToolEditDialog::has_var(std::string_view key) const { return vars_.find(key) != vars_.end(); }

// A key without a field is read from the block itself, so callers need not know which fields
// exist.
std::string ToolEditDialog::value(std::string_view key) const {
    auto it = vars_.find(key);
    return it == vars_.end() ? b.get(key) : it->second.second;
}

// Changes the edited copy only; the block keeps its value until ok. A key without a field is
// ignored.
void ToolEditDialog::set(const std::string& key, std::string v) {
    auto it = vars_.find(key);
    if (it == vars_.end()) return;
    it->second.second = std::move(v);
    _queue_draw();
}

double ToolEditDialog::_n(std::string_view key, double d) const { return read_num(value(key)).value_or(d); }

// Shows the edited values and not the stored ones. A face that cannot be read as a number counts
// as 1, and a number without a label shows "?".
std::string ToolEditDialog::head_line() const {
    const auto side = side_label(_n("TXSide", 1));
    return "T" + int_text(_n("TPlace")) + "   " + value("TIdent") + "   ·   yüz: " +
           (side ? std::string(*side) : std::string("?"));
}

// All checks run before the first write, so a refused input leaves the block as it was and the
// editor open to correction.
bool ToolEditDialog::ok() {
    const std::string shank(text::strip(value("TShankDiameter")));
    // An empty shank diameter is allowed; one that is filled in must be a number above 0, so "0"
    // is refused.
    if (!shank.empty()) {
        const std::optional<double> v = read_num(shank);
        if (!v || *v <= 0) {
            prompter_.error("Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı.");
            return false;
        }
    }
    for (const std::string& key : order_) {
        // Only these four fields must hold a number when they are filled in; the shank has its own
        // check above.
        if (key != "TPlace" && key != "TDiameter" && key != "TLengthTotal" && key != "TSpeed") continue;
        const std::string v(text::strip(value(key)));
        if (!v.empty() && !_is_num(v)) {
            prompter_.error("Hata", key + ": sayı olmalı (" + v + ")");
            return false;
        }
    }
    for (const std::string& key : order_) {
        const std::string now(text::strip(value(key)));
        const std::string old = b.get(key);
        if (now == old) continue;
        // A field the block does not have is not added for an empty text or "0". An unticked box
        // therefore does not create its key.
        if (!b.has(key) && (now.empty() || now == "0")) continue;
        std::string written = now;
        // Numbers are stored with a decimal point, so "12,5" becomes "12.5". Text that is not a
        // number, such as a description, keeps its commas.
        if (_is_num(now)) std::replace(written.begin(), written.end(), ',', '.');
        b.set(key, written);
        // Stays untouched when no field differs, so the caller can tell a confirmed edit from a
        // real change.
        changed = true;
    }
    pending_.cancel();
    return true;
}

void ToolEditDialog::destroy() { pending_.cancel(); }

void ToolEditDialog::_queue_draw() {
    // One waiting draw is enough, as it reads the values when it runs: three set calls in a row
    // lead to one redraw.
    if (pending_.active()) return;
    pending_.idle([this] { draw(); });
}

void ToolEditDialog::draw() {
    // Clears the waiting draw, so a direct call takes its place and the next set can queue a new
    // one.
    pending_.cancel();
    if (on_draw) on_draw();
}

}  // namespace kelvio::app
