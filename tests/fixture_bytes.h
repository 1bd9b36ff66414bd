// fixture_bytes.h: whole files and the whole in-memory table as bytes, for the
// tests that compare images byte for byte.
#pragma once

#include "store/event_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<BYTE> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<BYTE> TableBytes() {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&event_info);
    return std::vector<BYTE>(bytes, bytes + sizeof event_info);
}
