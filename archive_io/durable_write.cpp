/*
 * Adapts the platform's durable write to filesystem paths and byte spans, and adds an
 * encode-then-write helper whose encode failures read as failures to write the path.
 */
#include "archive_io/durable_write.h"

#include "platform/durable_file.h"

#include <string>
#include <string_view>

namespace archive {

namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace

Status writeFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // A path ending in a separator, such as "out/", has an empty file name and is refused here.
    if (path.filename().empty())
        return Status::failure("cannot write " + quoted(path) + ": no file name");
    return files::writeFileDurably(
        path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        files::FileAccess::OwnerOnly);
}

Status writeEncodedFile(const std::filesystem::path& path,
                        const std::function<Status(std::vector<std::uint8_t>&)>& encode)
{
    std::vector<std::uint8_t> bytes;
    // Nothing is written unless encoding succeeds, so a failed encode leaves an existing file
    // untouched.
    const Status encoded = encode(bytes);
    if (!encoded.ok())
        return Status::failure("cannot write " + quoted(path) + ": " + encoded.message());
    return writeFileDurably(path, bytes);
}

} // namespace archive
