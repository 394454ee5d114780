#pragma once

// Files through the system's own calls, where the standard library cannot do what is
// needed: a temporary file without a name that the system removes however the process
// ends, reads at an offset from several threads at once, and the system's reason for a
// failed write. Internal to core_pdf; one implementation per platform.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace velmaris::detail {

class NativeFile {
public:
    // An empty file in the system's temporary folder that nobody else can open, removed by
    // the system when it is closed or when the process ends, killed or not. nullptr, with
    // the system's reason in `error`, when it cannot be made.
    static std::unique_ptr<NativeFile> temporary(std::string& error);
    // A file at `path` (UTF-8) for writing, made or emptied. nullptr as above.
    static std::unique_ptr<NativeFile> create(const std::string& path, std::string& error);

    // Gives the file `from` the name `to` only if nothing has that name, in one step, so
    // that of two writers only one can take a name. Taken when something is there.
    enum class Move { Done, Taken, Failed };
    static Move move_no_replace(const std::string& from, const std::string& to, std::string& error);

    // The operator's words for this thread's last failure of the calls here
    // ("diskte yer kalmadı"), whose system text `error` held; empty when there are none.
    static std::string last_failure_reason();
    // The operator's words for an error of the standard library's file calls; empty as above.
    static std::string reason_of(const std::error_code& ec);

    ~NativeFile();  // closes the file if close() was not called
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // All `size` bytes at `offset`; false, with the reason, when not all were written.
    bool write_at(std::uint64_t offset, const void* data, std::size_t size, std::string& error);
    // Exactly `size` bytes from `offset`; several threads may read at once.
    bool read_at(std::uint64_t offset, void* data, std::size_t size) const;
    // False, with the reason, when the system reports a failure only at the close.
    bool close(std::string& error);

    struct Handle;  // the platform's handle (native_file_<platform>.cpp)

private:
    explicit NativeFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

}  // namespace velmaris::detail
