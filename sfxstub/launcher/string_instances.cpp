// The launcher's std::string, instantiated here rather than taken from libstdc++'s string-inst
// member. That member holds every function of the class and of its wide twin, and on i686 its one
// .eh_frame keeps all of them in the image (about 33 KB); instantiated in the program itself, link-
// time optimisation keeps only the functions something calls.
#include <string>

template class std::__cxx11::basic_string<char>;
