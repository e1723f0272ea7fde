#pragma once
// Read-only INI-style lookup for set files and the defaults file.
//
// Rules, chosen to read what Windows' GetPrivateProfileString reads from the
// same file:
// - The bytes are Windows-1252 unless they start with a UTF-8 byte-order
//   mark, which selects UTF-8, or are valid UTF-8 with at least one
//   multi-byte character (a file saved as UTF-8 without the mark; text in
//   Windows-1252 with umlauts is practically never valid UTF-8). Everything
//   is handed out as UTF-8.
// - Lines end in LF or CR LF. A line whose text (blanks removed at both ends)
//   starts with "[" and holds a "]" opens the section named by the text
//   between the "[" and the last "]".
// - A line with an "=" inside a section is a setting: the key is the text
//   before the first "=", the value the text after it, both without blanks
//   at the ends. Lines without "=" and lines before the first section are no
//   settings. Values are taken as they are: no quotes are removed.
// - Section and key names match without regard to the case of the letters
//   of Windows-1252 (ASCII, Ä/ä, Ö/ö, Ü/ü and the other Latin-1 letters, Š/š,
//   Œ/œ, Ž/ž, Ÿ/ÿ), as the Windows lookup does: "Schlüssel=" is the key
//   "SCHLÜSSEL". Every other character must match exactly.
// - When a section or key occurs twice, the first one wins: the keys of a
//   repeated section are not seen, as with Windows.
//
// The decoded lines stay available for the line-by-line list scans of a set
// file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.h"

namespace tessaro {

// Parses a settings integer: an optional "+" or "-" and one or more decimal
// digits, nothing else (no blanks, no hex, no "true"). nullopt when the text
// is no such integer or does not fit into an int.
std::optional<int> parseSettingInteger(std::string_view text);

class IniFile {
public:
    // How the bytes were decoded (a file is written back as the set format
    // says, whatever it was read as).
    enum class Encoding { Cp1252, Utf8 };

    // An empty file: every lookup gives the caller's default.
    IniFile() = default;

    // Decodes and indexes the bytes of a file.
    static IniFile parse(std::string_view bytes);
    // Reads and parses a file. NotFound when it does not exist, another error
    // when it cannot be read; the caller then uses its defaults.
    static Result<IniFile> load(const std::string& path);

    // Whether a section of that name is there (names compared as above).
    bool hasSection(std::string_view name) const { return findSection(name) != nullptr; }
    // The value of the key, or nullopt when the section or key is missing.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    // The value of the key, or def when the section or key is missing.
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // The value as an integer; def when it is missing or no integer
    // (see parseSettingInteger).
    int readInteger(std::string_view section, std::string_view key, int def) const;
    // A flag: an integer other than 0 is on, 0 is off; def when the value is
    // missing or no integer.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // The file's lines in UTF-8, without their line ends. A line end at the
    // very end of the file does not start another (empty) line.
    const std::vector<std::string>& lines() const { return m_lines; }
    Encoding encoding() const { return m_encoding; }

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    const Section* findSection(std::string_view name) const;

    std::vector<std::string> m_lines;
    std::vector<Section> m_sections;
    Encoding m_encoding = Encoding::Cp1252;
};

}  // namespace tessaro
