#include "launcher/work_directory_calls.h"

const WorkDirectoryCalls& RealWorkDirectoryCalls() {
    static const WorkDirectoryCalls calls{FindOptionalCall,           CreateDirectoryA, GetFileInformationByHandle,
                                          FindFirstFileA,             FindNextFileA,    GetTokenInformation};
    return calls;
}
