// A stand-in for the external CAD editor: it speaks the session protocol of
// the hand-off and the editor's two check modes, without drawing anything.
//
//   Sektra.exe --kelvio-check <input.dxf> <output.dxf> <result.json>
//       reads the drawing, writes it back out, writes {"ok": true, ...}.
//   Sektra.exe --kelvio-session <session.json> --kelvio-ui-check <result.json>
//       reads the manifest and its input drawing, writes {"count": n}.
//   Sektra.exe --kelvio-session <session.json>
//       plays the steps of `standin-script.txt` in the session folder, one
//       per line, and logs every answer to `standin-log.txt`:
//         open <ident>            asks for a profile's drawing
//         export <ident> [file]   hands back the file (default: input.dxf)
//         wait-focus              waits until focus.json appears
//       Without a script it hands back input.dxf under the manifest's ident.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/sections/cad.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto WAIT = std::chrono::seconds(20);

void write_text(const fs::path& path, const std::string& text) {
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + part.string());
    }
    fs::rename(part, path);
}

bool wait_for_file(const fs::path& path) {
    const auto until = std::chrono::steady_clock::now() + WAIT;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int check_mode(const fs::path& input, const fs::path& output, const fs::path& result) {
    Json r = Json::object();
    try {
        const kelvio::CadDocument doc = kelvio::read_cad_dxf(input);
        write_text(output, kelvio::write_cad_dxf(doc));
        r["ok"] = true;
        r["entities"] = doc.entities.size();
    } catch (const std::exception& e) {
        r["ok"] = false;
        r["error"] = e.what();
    }
    write_text(result, kelvio::json::dump(r));
    return r["ok"].get<bool>() ? 0 : 1;
}

int session_mode(const fs::path& manifest, const std::vector<std::string>& rest) {
    const Json m = kelvio::json::parse(kelvio::read_file(manifest), "session.json");
    if (!m.is_object() || m.value("schema", 0) != 1 || !m.contains("token")) return 3;
    const std::string token = m["token"].get<std::string>();
    const fs::path dir = manifest.parent_path();
    const std::string input = m.value("input", std::string());

    if (rest.size() == 2 && rest[0] == "--kelvio-ui-check") {
        std::size_t count = m["profiles"].size();
        if (!input.empty()) count += kelvio::read_cad_dxf(input).entities.size();
        Json r = Json::object();
        r["count"] = count;
        write_text(rest[1], kelvio::json::dump(r));
        return 0;
    }
    if (!rest.empty()) return 2;

    std::vector<std::string> steps;
    if (std::ifstream script(dir / "standin-script.txt"); script) {
        for (std::string line; std::getline(script, line);)
            if (!line.empty()) steps.push_back(line);
    } else if (!input.empty()) {
        steps.push_back("export " + m.value("ident", std::string()));
    }
    std::ofstream log(dir / "standin-log.txt", std::ios::app);
    for (const std::string& step : steps) {
        std::istringstream words(step);
        std::string verb, ident, file;
        words >> verb >> ident >> file;
        if (verb == "wait-focus") {
            log << (wait_for_file(dir / "focus.json") ? "focus" : "no focus") << "\n" << std::flush;
            continue;
        }
        Json payload = Json::object();
        payload["action"] = verb;
        payload["ident"] = ident;
        if (verb == "export") {
            const std::string name = "export-" + kelvio::random_hex(16) + ".dxf";
            fs::copy_file(file.empty() ? fs::path(input) : fs::path(file), dir / name,
                          fs::copy_options::overwrite_existing);
            payload["file"] = name;
        }
        const std::string id = kelvio::random_hex(16);
        Json req = Json::object();
        req["token"] = token;
        req["id"] = id;
        req["payload"] = payload;
        write_text(dir / ("request-" + id + ".json"), kelvio::json::dump(req));
        const fs::path response = dir / ("response-" + id + ".json");
        if (!wait_for_file(response)) {
            log << "no answer\n" << std::flush;
            return 4;
        }
        log << kelvio::read_file(response) << "\n" << std::flush;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "--kelvio-check") return check_mode(args[1], args[2], args[3]);
        if (args.size() >= 2 && args[0] == "--kelvio-session")
            return session_mode(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: Sektra.exe --kelvio-session <session.json> | --kelvio-check <in> <out> <result>\n";
    return 2;
}
