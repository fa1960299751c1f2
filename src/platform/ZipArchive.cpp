/*
 * Collects named members and, on each bytes() call, has libzip write them into an in-memory source
 * that is then read back. The members stay, so more can be added and bytes() called again. A
 * failed open, add, close or read gives no result, never a partial archive.
 */
#include "platform/ZipArchive.h"

#include <zip.h>

#include <memory>

namespace zav {

void ZipArchive::add(QString name, QByteArray bytes, Compression compression)
{
    members_.push_back({std::move(name), std::move(bytes), compression});
}

std::optional<QByteArray> ZipArchive::bytes() const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        return std::nullopt;
    // The buffer outlives the archive written into it.
    const auto freeBuffer = [](zip_source_t* source) { zip_source_free(source); };
    const std::unique_ptr<zip_source_t, decltype(freeBuffer)> bufferOwner(buffer, freeBuffer);
    // Now there are two references: the owner's, and one that the opened archive takes over and
    // drops when closed or discarded.
    zip_source_keep(buffer);

    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(buffer); // the reference the failed open did not take
        return std::nullopt;
    }
    for (const Member& member : members_) {
        // The members' bytes stay alive in `members_` until the archive is closed.
        zip_source_t* source = zip_source_buffer(archive, member.bytes.constData(),
            static_cast<zip_uint64_t>(member.bytes.size()), 0);
        // With the overwrite flag a repeated name replaces the earlier entry instead of failing.
        const zip_int64_t index = source
            ? zip_file_add(archive, member.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
            : -1;
        if (index < 0) {
            // The archive owns the source only once it is added, so after a failed add it is freed
            // here.
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            return std::nullopt;
        }
        const zip_int32_t method = member.compression == Compression::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
    }
    // Members are compressed and written only now. A failed close leaves the archive open, hence
    // the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return std::nullopt;
    }

    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_stat(buffer, &status) != 0 || !(status.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0)
        return std::nullopt;
    QByteArray written(static_cast<qsizetype>(status.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(buffer, written.data(), status.size);
    zip_source_close(buffer);
    if (read != static_cast<zip_int64_t>(status.size))
        return std::nullopt;
    return written;
}

} // namespace zav
