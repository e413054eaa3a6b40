/*
 * Asks statfs, or a probe installed in its place, for a folder's file-system type and looks the
 * number up in a fixed table. A type outside the table and a failed statfs both give an empty
 * string. One mutex guards the probe.
 */
#include "pxengine/storage/netfs.h"

#include <cstdint>
#include <mutex>
#include <sys/vfs.h>

namespace pxengine {
namespace {

std::mutex probeMu;
std::function<long(const std::string&)> probe;

struct Kind {
    std::uint32_t magic;
    const char* name;
};

// statfs magic numbers (linux/magic.h and the file systems' own headers).
constexpr Kind kNetwork[] = {
    {0x6969, "NFS"},          {0x517B, "SMB/CIFS"},   {0xFF534D42, "SMB/CIFS"},
    {0xFE534D42, "SMB/CIFS"}, {0x65735546, "FUSE"},   {0x564C, "NCP"},
    {0x73757245, "Coda"},     {0x5346414F, "AFS"},    {0x6B414653, "AFS"},
    {0x00C36400, "Ceph"},     {0x01021997, "9P"},     {0x7461636F, "OCFS2"},
    {0x01161970, "GFS2"},     {0x0BD00BD0, "Lustre"}, {0x47504653, "GPFS"},
    {0x13661366, "OrangeFS"}, {0x786F4256, "vboxsf"},
};

} // namespace

void SetFileSystemTypeProbe(std::function<long(const std::string&)> p) {
    std::lock_guard lock(probeMu);
    probe = std::move(p);
}

std::string NetworkFileSystem(const std::string& nativeDir) {
    long type = 0;
    {
        // The lock stays held while the probe runs, so a probe must not call either function of
        // this pair.
        std::lock_guard lock(probeMu);
        if (probe) {
            type = probe(nativeDir);
        } else {
            struct statfs st;
            if (::statfs(nativeDir.empty() ? "." : nativeDir.c_str(), &st) != 0) return {};
            type = static_cast<long>(st.f_type);
        }
    }
    // Just the low 32 bits count, so 0xFF534D42 matches even when it arrives sign-extended.
    const auto magic = static_cast<std::uint32_t>(type);
    for (const Kind& k : kNetwork)
        if (k.magic == magic) return k.name;
    return {};
}

} // namespace pxengine
