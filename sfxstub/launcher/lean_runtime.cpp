// Replacements for a few of libstdc++'s own helpers, linked into the launcher program ahead of the
// library so that the library's versions, and all they bring, stay out of the image.
#include <cstdlib>
#include <new>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {
// The default handler prints the escaping exception's demangled type, which brings the whole
// demangler (about 45 KB). No exception leaves the launcher's own code and Crypto++'s are caught
// where it is called, so a terminate can only end the process.
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
// The containers' throw helpers. The allocation and cast failures are thrown as usual: the DSA
// check catches whatever Crypto++ throws. The others carry a message in a std::logic_error or
// std::runtime_error, whose reference-counted string brings a second string implementation and
// the random-device code behind it (about 50 KB); they report a caller's broken precondition (a
// length beyond max_size, an index out of range), which nothing in the launcher catches, so they
// end the process as their uncaught exception would.
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_domain_error(const char*) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_runtime_error(const char*) { abort(); }
void __throw_range_error(const char*) { abort(); }
void __throw_overflow_error(const char*) { abort(); }
void __throw_underflow_error(const char*) { abort(); }
}  // namespace std
