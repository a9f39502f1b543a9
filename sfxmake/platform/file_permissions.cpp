/*
 * Creates a file that must not exist yet and returns its descriptor, or -1. For a private file
 * Windows gets an access list with the current user as its one entry, built before the file is
 * created, while POSIX uses mode bits. KeepPermissions carries over the mode of the file to be
 * replaced, and does so only on POSIX.
 */
#include "platform/file_permissions.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

#include "common/win_handles.h"
#include "platform/file_calls.h"
#include "platform/wide_text.h"

namespace {
// The current user's SID, as the process token names it.
bool CurrentUser(std::vector<BYTE>& tokenUser) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
    DWORD size = 0;
    // Called without a buffer to learn the size: the SID has no fixed length and is stored behind
    // the structure. The size stays 0 if the query fails for another reason.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    tokenUser.resize(size);
    return size != 0 && GetTokenInformation(token.get(), TokenUser, tokenUser.data(), size, &size);
}
}  // namespace

int CreateNewFile(const std::string& path, bool privateFile) {
    // Both buffers must live until CreateFileW returns, because the descriptor and the list are
    // reached through pointers into them.
    std::vector<BYTE> tokenUser, aclBytes;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (privateFile) {
        const bool known = CurrentUser(tokenUser);
        const PSID user = known ? reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid : nullptr;
        // Room for the list's header, one entry and the SID. The entry already counts the SID's
        // first four bytes, so a 28-byte SID gets 8 + 12 + 28 = 48 bytes where 44 would do.
        if (known) aclBytes.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user));
        const auto acl = reinterpret_cast<PACL>(aclBytes.data());
        // Each step needs the one before, and the first failure stops the chain. SE_DACL_PROTECTED
        // keeps the folder's inheritable entries out, which could otherwise let other accounts in.
        if (!known || !InitializeAcl(acl, static_cast<DWORD>(aclBytes.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
            !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            SetErrnoFromWindows(GetLastError());
            return -1;
        }
        attributes.lpSecurityDescriptor = &descriptor;
    }
    // Shared for deletion, so that an interrupted run can remove the file while it is still open.
    UniqueHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    // CREATE_NEW fails when the name is taken, and the caller then sees EEXIST.
    if (!file) {
        SetErrnoFromWindows(GetLastError());
        return -1;
    }
    // _O_BINARY stops the runtime from translating line ends, which would change the bytes
    // written.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDWR | _O_BINARY);
    if (fd >= 0) file.release();  // the descriptor owns the handle now
    return fd;
}

bool KeepPermissions(int, const std::string&) { return true; }
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int CreateNewFile(const std::string& path, bool privateFile) {
    const mode_t mode = privateFile ? S_IRUSR | S_IWUSR : 0666;
    // O_EXCL makes the check and the creation one step, so of two processes trying one name only
    // one succeeds. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // A private file is the owner's to read and write whatever the umask says.
    if (fd >= 0 && privateFile && fchmod(fd, mode) != 0) {
        // A file whose mode could not be set is removed, so that a failure leaves nothing under
        // the name.
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

bool KeepPermissions(int fd, const std::string& replaced) {
    struct stat existing;
    if (stat(replaced.c_str(), &existing) != 0) return true;  // a new file: the umask decided
    return fchmod(fd, existing.st_mode & 07777) == 0;
}
#endif
