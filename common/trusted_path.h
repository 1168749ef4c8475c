#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pgm {

// Whether nobody but root and the user running the program can change what `path` names, as
// OpenSSH's StrictModes judges a user's keys: the file or folder itself and every folder above
// it, up to the root, owned by root or by the user and writable by neither group nor others.
// A folder above it with the sticky bit (as /tmp) may be writable by others, as they may not
// rename nor remove what they do not own in it. The folders above are checked both along the
// path as given (whoever may write a folder on it can put a link in place of the rest) and
// along the path its links lead to. False, with the path at fault, what is wrong and how to
// mend it; `harm` says what a writer of the path itself could do ("anyone could add a key").
[[nodiscard]] bool CheckTrustedPath(const std::filesystem::path& path, std::string_view harm,
                                    std::string& error);

}  // namespace pgm
