// A scratch folder for the audit tests, removed with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchFolder {
public:
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder. If it
    // fails, m_path stays empty.
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "audit-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        // The error_code overload keeps the destructor from throwing, even when the folder is
        // already gone.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    // Creates or truncates the file. The temporary stream flushes and closes at the end of the
    // statement, so the text is on disk when this returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
