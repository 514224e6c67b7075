// The converter's command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/convert/gui.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/platform/memory.hpp"
#include "kelvio/platform/start_folder.hpp"

namespace fs = std::filesystem;

namespace kelvio {

namespace {

const char* const ORDERS[] = {"auto", "simu", "tool_desc", "jbx", "x"};

struct Args {
    std::string jbx;
    std::string mcf;
    std::string tool;
    std::string pp;
    std::string out = "NC_Out";
    std::string direction;
    std::string order = "auto";
    std::string date;
    std::string post = "auto";
    std::string post_file;
    bool all = false;
    std::string extract_pp;
    bool gui = false;
};

// A bad argument found after CLI11 accepted the words.
struct BadArgument {
    std::string message;
};

// The help's option rows, their columns counted in characters: a name with
// "METİN" is as wide on the screen as its bytes less one.
class CharFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
        const std::string desc = make_option_desc(opt);
        const std::size_t wid = get_column_width();
        const std::string indent(wid, ' ');
        std::string out = name;
        const std::size_t chars = characters(name);
        if (!desc.empty()) {
            if (chars >= wid)
                out += "\n" + indent;
            else
                out += std::string(wid - chars, ' ');
            for (const char c : desc) {
                out += c;
                if (c == '\n') out += indent;
            }
        } else if (chars < wid) {
            out += std::string(wid - chars, ' ');
        }
        return out + "\n";
    }

private:
    static std::size_t characters(const std::string& text) {
        std::size_t n = 0;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
        return n;
    }
};

std::shared_ptr<CLI::Formatter> build(CLI::App& app, Args& a) {
    auto fmt = std::make_shared<CharFormatter>();
    fmt->label("Usage", "Kullanım");
    fmt->label("OPTIONS", "SEÇENEKLER");
    fmt->label("Positionals", "Konumsal argümanlar");
    fmt->label("TEXT", "METİN");
    fmt->column_width(34);
    app.formatter(fmt);
    app.option_defaults()->group("Seçenekler")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "Bu yardımı göster ve çık");

    app.add_option("jbx", a.jbx, "JBX iş dosyası");
    app.add_option("--mcf", a.mcf, "Makine parametre dosyası (.mcf)");
    app.add_option("--tool", a.tool, "Takım dosyası (.tool) - boşsa MCF'den bulunur");
    app.add_option("--pp", a.pp, "Post-processor (.PP) - boşsa MCF'den bulunur");
    app.add_option("--out", a.out, "Çıktı klasörü");
    app.add_option("--direction", a.direction, "Makine yönü (0: L->R, 1: L<-R). Boşsa MCF PPVar0");
    app.add_option("--order", a.order, "İşlem sırası")->type_name("{auto,simu,tool_desc,jbx,x}");
    app.add_option("--date", a.date, "CSV tarih metni (ör. \"Çarşamba 23.09.2026\")");
    app.add_option("--post", a.post, "Post adı (auto, mx340_70)");
    app.add_option("--post-file", a.post_file,
                   "Özel post-processor eklentisi (paylaşımlı kütüphane); kurulu sürümde kullanılamaz");
    app.add_flag("--all", a.all, "Pasif (disable) bar/kesimleri de işle");
    app.add_option("--extract-pp", a.extract_pp, ".PP içindeki script'i .qs olarak çıkar")->type_name("PP");
    app.add_flag("--gui", a.gui, "Grafik arayüzü aç");
    return fmt;
}

// The checks argparse-style choices would make.
std::optional<long long> checked_direction(const CLI::App& app, const Args& a) {
    if (app.count("--direction") == 0) return std::nullopt;
    if (a.direction == "0") return 0;
    if (a.direction == "1") return 1;
    throw BadArgument{"--direction: geçersiz değer: '" + a.direction + "' (0 veya 1 olmalı)"};
}

void check_order(const Args& a) {
    for (const char* o : ORDERS)
        if (a.order == o) return;
    throw BadArgument{"--order: geçersiz değer: '" + a.order + "' (seçenekler: auto, simu, tool_desc, jbx, x)"};
}

std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) {
        if (!s.empty()) s += ' ';
        s += w;
    }
    return s;
}

int usage_error(const CLI::App& app, const CLI::Formatter& fmt, std::ostream& err, const std::string& message) {
    err << fmt.make_usage(&app, app.get_name());
    err << app.get_name() << ": hata: " << message << '\n';
    return 2;
}

// The option a failure of the argument parser is about: the option name that
// stands as a word of its own in the parser's text; empty when none does.
std::string option_in(const CLI::App& app, const std::string& what) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : what + ' ') {
        if (c == ' ' || c == ':' || c == '=' || c == ',' || c == '\'' || c == '"') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    for (const std::string& w : words) {
        for (const CLI::Option* opt : app.get_options()) {
            for (const std::string& n : opt->get_lnames())
                if (w == "--" + n) return w;
            for (const std::string& n : opt->get_snames())
                if (w == "-" + n) return w;
        }
    }
    return {};
}

// The parser's own texts are English; the user reads ours, by kind of failure.
std::string parse_failure(const CLI::App& app, const CLI::ParseError& e) {
    const std::string option = option_in(app, e.what());
    const std::string about = option.empty() ? std::string() : option + ": ";
    // Every option takes one value and flags take none: a mismatch is a value
    // missing behind its option.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        return option.empty() ? std::string("bir seçeneğin değeri eksik") : about + "değer eksik";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr ||
        dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
        return option.empty() ? std::string("geçersiz değer") : about + "geçersiz değer";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        return option.empty() ? std::string("gerekli bir argüman eksik") : about + "gerekli";
    }
    return option.empty() ? std::string("argümanlar okunamadı") : about + "okunamadı";
}

}  // namespace

void prepare_heap_for_conversion(const std::string& job_path) {
    // The job, its operations and their output are built once and kept to
    // the end of the process: some twelve times the bytes of the job's file
    // (22 MB for the 1.9 MB of a job of 1,000 cuts of 20 works).
    std::error_code no_size;
    const std::uintmax_t job_bytes = fs::file_size(path_from_utf8(job_path), no_size);
    platform::prefer_large_pages_for_heap(no_size ? 0 : static_cast<std::size_t>(job_bytes) * 12);
}

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app("JBX -> makine CSV + G-kodu dönüştürücü", "Kelvio");
    // The same options on every system: on Windows "/x" is a path, not an option.
    app.allow_windows_style_options(false);
    Args a;
    const auto fmt = build(app, a);

    std::optional<long long> direction;
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        direction = checked_direction(app, a);
        check_order(a);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ExtrasError&) {
        return usage_error(app, *fmt, err, "tanınmayan argümanlar: " + join(app.remaining()));
    } catch (const CLI::ParseError& e) {
        return usage_error(app, *fmt, err, parse_failure(app, e));
    } catch (const BadArgument& e) {
        return usage_error(app, *fmt, err, e.message);
    }

    // Every path the user gave (the default output folder too) names the same
    // file as it did in the folder he started in, whatever the working folder
    // is now (an installed copy works in its own folder).
    for (std::string* given : {&a.jbx, &a.mcf, &a.tool, &a.pp, &a.out, &a.post_file, &a.extract_pp})
        *given = platform::from_start_folder(*given);

    if (app.count("--extract-pp")) {
        const fs::path pp_path = path_from_utf8(a.extract_pp);
        const PPFile pp = read_pp(pp_path);
        const std::string target = extract_pp_target(a.extract_pp, pp.main_name());
        extract_script(pp_path, path_from_utf8(target));
        const std::string name = pp.main_name().empty() ? std::string("script.qs") : pp.main_name();
        out << name << " (v" << pp.script_version() << ") -> " << target << '\n' << std::flush;
        return 0;
    }

    if (a.gui || a.jbx.empty() || a.mcf.empty()) {
        run_gui(a.jbx);
        return 0;
    }

    ConvertOptions options;
    options.machine_direction = direction;
    options.order = a.order;
    options.sysdate = a.date;
    options.post = a.post;
    options.post_file = a.post_file;
    options.include_disabled = a.all;
    options.log = [&out](const std::string& line) { out << marks::plain(line) << '\n' << std::flush; };
    options.job_lives_to_exit = true;
    // A job the conversion refuses is no failed start: the command line says
    // what it refused and ends with 1 (no file was written). Failures of the
    // files and of the program itself go on to the start-up failure handler.
    const std::string job_name = utf8_of(path_from_utf8(a.jbx).filename());
    options.on_refusal = [&err, &job_name](const std::exception& e) {
        err << "Kelvio: " << job_name << " dönüştürülmedi: " << e.what() << '\n' << std::flush;
    };
    prepare_heap_for_conversion(a.jbx);
    const Result result = convert(a.jbx, a.mcf, a.out, a.tool, a.pp, options);
    return result.files.empty() ? 1 : 0;
}

int main(const std::vector<std::string>& args) { return main(args, std::cout, std::cerr); }

}  // namespace kelvio
