/*
 * Creates an image file, formats it, attaches it to a loop device and mounts that, each step
 * needing the one before. A refused step leaves its reason in refused and ends the constructor
 * without throwing, so the object still gets its destructor, which undoes in reverse order just
 * the steps recorded in mounted_, device_ and image_.
 */
#include "support/LoopMount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/RunProgram.h"

namespace quarnel::test {

namespace {

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

LoopMount::LoopMount(const std::filesystem::path& folder, const std::string& type, int megabytes)
    : folder_(folder) {
    if (::geteuid() != 0) {
        refused = "not root";
        return;
    }
    std::filesystem::create_directories(folder);
    // Placed beside the folder, since the mount would hide anything inside it: "/tmp/t/disk" gets
    // "/tmp/t/disk.img".
    image_ = folder.parent_path() / (folder.filename().string() + ".img");
    { std::ofstream(image_, std::ios::binary | std::ios::trunc); }
    // The shift turns megabytes into bytes: 32 becomes 33554432.
    std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(megabytes) << 20);
    const std::string mkfs = type == "ext4" ? "/usr/sbin/mkfs.ext4" : "/usr/sbin/mkfs.exfat";
    std::vector<std::string> make{mkfs};
    // -F makes mkfs.ext4 accept a regular file in place of a block device.
    if (type == "ext4") {
        make.push_back("-q");
        make.push_back("-F");
    }
    make.push_back(image_.string());
    if (!std::filesystem::exists(mkfs)) {
        refused = mkfs + " is not installed (scripts/install-deps)";
        return;
    }
    const RunResult made = runProgram(make);
    if (made.exitCode != 0) {
        refused = "mkfs failed: " + firstLine(made.err);
        return;
    }
    const RunResult attached = runProgram({"/usr/sbin/losetup", "-f", "--show", image_.string()});
    if (attached.exitCode != 0) {
        refused = "no loop device: " + firstLine(attached.err);
        return;
    }
    // Stored before mounting, so the destructor detaches the device even when the mount is
    // refused. The cut removes the newline that losetup prints.
    device_ = firstLine(attached.out);
    if (type == "ext4") {
        if (::mount(device_.c_str(), folder.c_str(), "ext4", 0, nullptr) != 0) {
            refused = std::string("mount: ") + std::strerror(errno);
            return;
        }
    } else {
        const RunResult fuse = runProgram(
            {"/usr/sbin/mount.exfat-fuse", "-o", "uid=0,gid=0", device_, folder.string()});
        if (fuse.exitCode != 0) {
            refused = "mount.exfat-fuse: " + firstLine(fuse.err + fuse.out);
            return;
        }
    }
    mounted_ = true;
}

LoopMount::~LoopMount() {
    // Unmounting comes first because a mounted device is still in use.
    if (mounted_) {
        ::umount2(folder_.c_str(), 0);
    }
    if (!device_.empty()) {
        runProgram({"/usr/sbin/losetup", "-d", device_});
    }
    if (!image_.empty()) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove(image_, ignored);
    }
}

}  // namespace quarnel::test
