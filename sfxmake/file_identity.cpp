/*
 * Tells whether an output path is one of the inputs by device and inode, so links and other
 * spellings of a path count too.
 */
#include "file_identity.h"

#include <sys/stat.h>

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // An output not yet created matches nothing.
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CheckOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs, std::string& error) {
    for (const std::string& input : inputs) {
        if (!SameFile(output, input)) continue;
        error = output + ": the output is the input " + input + " itself; write the output elsewhere";
        return false;
    }
    return true;
}
