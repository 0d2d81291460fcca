/*
 * Finds the folder of carried libraries that a launcher's ELF file names. launcherLibraryFolder
 * takes the run path from elfRunPath, lets besideOrigin pick the first usable entry relative to
 * the executable, and keeps it only if a published path lies in it. elfRunPath goes from the file
 * header over the program headers to the dynamic section and its string table, with Reader
 * checking each offset against the file size.
 */
#include "publish/ElfRunPath.h"

#include <elf.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace quarnel {

namespace {

class Reader {
  public:
    explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        in_.seekg(0, std::ios::end);
        // A file that did not open gets size 0, and bytes() refuses it anyway.
        size_ = in_ ? static_cast<std::uint64_t>(in_.tellg()) : 0;
    }

    template <typename T>
    bool read(std::uint64_t offset, T& out) {
        return bytes(offset, &out, sizeof out);
    }

    bool bytes(std::uint64_t offset, void* out, std::uint64_t n) {
        // Subtracting avoids a sum offset + n that could wrap. With size 100 and offset 90, an n
        // of 20 exceeds the remaining 10 and is refused.
        if (!in_ || offset > size_ || n > size_ - offset) {
            return false;
        }
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<bool>(in_);
    }

    std::optional<std::string> string(std::uint64_t offset) {
        std::string text;
        // Gives up after 4096 bytes without a terminator, so the longest result has 4095
        // characters.
        for (char c = 0; text.size() < 4096; text.push_back(c)) {
            if (!read(offset + text.size(), c)) {
                return std::nullopt;
            }
            if (c == '\0') {
                return text;
            }
        }
        return std::nullopt;
    }

  private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

}  // namespace

std::optional<std::string> elfRunPath(const std::filesystem::path& file) {
    Reader in(file);
    Elf64_Ehdr header{};
    if (!in.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    // e_phnum has 16 bits, so even a damaged header asks for at most 65535 entries.
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!in.read(header.e_phoff + i * sizeof(Elf64_Phdr), segments[i])) {
            return std::nullopt;
        }
    }
    // Addresses in the dynamic section are virtual: the loaded segment holding one tells where
    // it lies in the file.
    const auto fileOffset = [&](std::uint64_t address) -> std::optional<std::uint64_t> {
        for (const Elf64_Phdr& s : segments) {
            // The limit is p_filesz because memory beyond it has no bytes in the file. With
            // p_vaddr 0x2000 and p_offset 0x1000, address 0x2100 gives offset 0x1100.
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address - s.p_vaddr < s.p_filesz) {
                return s.p_offset + (address - s.p_vaddr);
            }
        }
        return std::nullopt;
    };
    for (const Elf64_Phdr& s : segments) {
        if (s.p_type != PT_DYNAMIC) {
            continue;
        }
        std::uint64_t strtab = 0;
        std::optional<std::uint64_t> runpath;
        std::optional<std::uint64_t> rpath;
        for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= s.p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            if (!in.read(s.p_offset + at, entry) || entry.d_tag == DT_NULL) {
                break;
            }
            // The entries may come in any order, so they are collected first and combined after
            // the loop. DT_STRTAB holds an address, while the two path entries hold offsets into
            // that table.
            if (entry.d_tag == DT_STRTAB) {
                strtab = entry.d_un.d_ptr;
            } else if (entry.d_tag == DT_RUNPATH) {
                runpath = entry.d_un.d_val;
            } else if (entry.d_tag == DT_RPATH) {
                rpath = entry.d_un.d_val;
            }
        }
        const std::optional<std::uint64_t> name = runpath ? runpath : rpath;
        const std::optional<std::uint64_t> table = fileOffset(strtab);
        if (!name || !table) {
            return std::nullopt;
        }
        return in.string(*table + *name);
    }
    return std::nullopt;
}

std::optional<std::string> besideOrigin(const std::string& runPath) {
    std::istringstream entries(runPath);
    for (std::string entry; std::getline(entries, entry, ':');) {
        std::string rest;
        for (const char* origin : {"$ORIGIN/", "${ORIGIN}/"}) {
            // An entry with neither prefix leaves rest empty and is skipped below.
            if (entry.starts_with(origin)) {
                rest = entry.substr(std::strlen(origin));
            }
        }
        // Trailing slashes go, since launcherLibraryFolder appends its own: "$ORIGIN/libs/" gives
        // "libs".
        while (rest.ends_with('/')) {
            rest.pop_back();
        }
        if (rest.empty()) {
            continue;
        }
        bool inside = true;
        std::istringstream parts(rest);
        for (std::string part; std::getline(parts, part, '/');) {
            // "$ORIGIN/../libs" fails on its ".." and "$ORIGIN//libs" on its empty first part; the
            // next entry is then tried.
            inside = inside && !part.empty() && part != "." && part != "..";
        }
        if (inside) {
            return rest;
        }
    }
    return std::nullopt;
}

std::string launcherLibraryFolder(const std::filesystem::path& launcher,
                                  const std::vector<std::string>& publishedPaths) {
    const std::optional<std::string> runPath = elfRunPath(launcher);
    const std::optional<std::string> folder = runPath ? besideOrigin(*runPath) : std::nullopt;
    if (!folder) {
        return std::string();
    }
    // The slash keeps the folder "libs" from matching "libs2/a.so".
    const std::string prefix = *folder + '/';
    for (const std::string& path : publishedPaths) {
        if (path.starts_with(prefix)) {
            return *folder;
        }
    }
    return std::string();
}

}  // namespace quarnel
