/*
 * Reads the interface's TypeScript sources as plain text and turns the Commands interface into a
 * list of commands with their arguments. command_map_read walks the map line by line and cuts out
 * each argument type; fields_of splits an object body into keys, and interface_body first finds
 * that body when the type is a named one. It relies on the layout of the sources, not on a
 * TypeScript parser.
 */
#include "support/command_map.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/build_paths.h"

namespace tk::testing {

namespace {

// A file that cannot be opened reads as an empty string, so the caller finds no map and returns an
// empty list.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \n") - a + 1);
}

// The pieces of `text` between `sep` at bracket depth 0.
std::vector<std::string> split_top(const std::string& text, char sep) {
    std::vector<std::string> out;
    int depth = 0;
    std::string piece;
    for (char c : text) {
        if (c == sep && depth == 0) {
            out.push_back(piece);
            piece.clear();
            continue;
        }
        if (c == '{' || c == '[' || c == '<' || c == '(') ++depth;
        if (c == '}' || c == ']' || c == '>' || c == ')') --depth;
        piece += c;
    }
    // The last piece is added even when empty, so the result has at least one element and front()
    // is valid on it.
    out.push_back(piece);
    return out;
}

// "key?: type; ..." (an object type's body) as its keys.
std::vector<MapArg> fields_of(const std::string& body) {
    std::vector<MapArg> out;
    for (const std::string& part : split_top(body, ';')) {
        const std::string p = trimmed(part);
        const size_t colon = p.find(':');
        // Also drops the empty piece that follows the last semicolon.
        if (colon == std::string::npos) continue;
        MapArg arg{trimmed(p.substr(0, colon)), false, false, {}};
        if (arg.key.ends_with("?")) {
            arg.key.pop_back();
            arg.may_omit = true;
        }
        std::vector<std::string> kept;
        for (const std::string& alt : split_top(p.substr(colon + 1), '|')) {
            const std::string a = trimmed(alt);
            if (a == "null") arg.nullable = true;
            else if (a == "undefined") arg.may_omit = true;
            else kept.push_back(a);
        }
        // Joins what is left of a union: "string | number | null" becomes the type "string |
        // number" with nullable set.
        for (const std::string& a : kept) arg.type += (arg.type.empty() ? "" : " | ") + a;
        out.push_back(std::move(arg));
    }
    return out;
}

// The body of `export interface <name> {` in any module of the interface.
std::string interface_body(const std::string& name) {
    const std::string open = "export interface " + name + " {";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir() / "ui/src")) {
        if (entry.path().extension() != ".ts") continue;
        const std::string text = read_file(entry.path());
        const size_t at = text.find(open);
        if (at == std::string::npos) continue;
        const size_t start = at + open.size();
        std::istringstream lines(text.substr(start, text.find("\n}", start) - start));
        std::string body;
        // Comment lines must go before the split, since a colon or semicolon inside one would be
        // read as a field.
        for (std::string line; std::getline(lines, line);)
            if (!trimmed(line).starts_with("//")) body += line + "\n";
        return body;
    }
    return {};
}

}  // namespace

std::vector<MapCommand> command_map_read() {
    const std::string ts = read_file(source_dir() / "ui/src/lib/commands.ts");
    std::vector<MapCommand> out;
    const std::string open = "export interface Commands {\n";
    const size_t at = ts.find(open);
    if (at == std::string::npos) return out;
    std::istringstream body(ts.substr(at + open.size()));
    // The map ends at a line that is exactly "}", so an indented brace does not stop the loop.
    for (std::string line; std::getline(body, line) && line != "}";) {
        const size_t name_start = line.find_first_not_of(' ');
        if (name_start == std::string::npos || line.compare(name_start, 2, "//") == 0) continue;
        const size_t colon = line.find(": Cmd<", name_start);
        if (colon == std::string::npos) continue;
        MapCommand c{line.substr(name_start, colon - name_start), line, {}};
        // The 6 is the length of ": Cmd<". Commas inside the braces are at depth 1, so the first
        // piece is the whole argument type.
        const std::string args = split_top(line.substr(colon + 6), ',').front();
        if (args.starts_with("{")) c.args = fields_of(args.substr(1, args.rfind('}') - 1));
        else if (args != "None") c.args = fields_of(interface_body(trimmed(args)));
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tk::testing
