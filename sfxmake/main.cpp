// Command-line wiring only: each subcommand parses its options and calls one operation.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "archive/builder.h"
#include "platform/file_identity.h"
#include "platform/file_calls.h"
#include "output/file_io.h"
#include "inspect.h"
#include "keys/keys.h"
#include "archive/records.h"
#include "output/report.h"
#include "keys/signer.h"
#include "platform/standard_streams.h"
#include "stub/messages_file.h"
#include "stub/pe_layout.h"
#include "stub/stub_edits.h"
#include "stub/version_info.h"
#include "keys/stub_checks.h"
#include "archive/template_placeholders.h"
#include "output/utc_time.h"
#include "signing/sign_commands.h"
#include "signing/unsigned_programs.h"
#include "platform/wide_text.h"

namespace {
// An empty path or "-" means standard output, which is how an optional -o falls through to the
// terminal. privateFile matters for a real file alone and is passed on to the temporary file's
// creation, so the file is private from the start rather than restricted afterwards.
bool WriteText(const std::string& path, const std::string& text, std::string& error, bool privateFile = false) {
    if (path.empty() || path == "-") {
        std::fputs(text.c_str(), stdout);
        return true;
    }
    return WriteWholeFile(path, Bytes(text.begin(), text.end()), error, privateFile);
}

// Seconds since 1970 as a number, or a UTC time as YYYY-MM-DDTHH:MM:SSZ.
bool ParseTime(const std::string& text, const char* what, std::uint32_t& time, std::string& error) {
    // strtoull reports overflow through errno and leaves errno alone on success, so an old value
    // has to be cleared for the test below to mean anything.
    errno = 0;
    char* end = nullptr;
    const unsigned long long seconds = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a leading minus and wraps the value round, hence the separate test for '-'.
    // The *end test demands that the whole text was digits: "2024-01-01T00:00:00Z" stops at the
    // first '-' and goes on to the ISO parser, as does 4294967296, one past the u32 limit.
    if (!text.empty() && text[0] != '-' && *end == 0 && errno == 0 && seconds <= 0xFFFFFFFFull) {
        time = static_cast<std::uint32_t>(seconds);
        return true;
    }
    if (ParseIsoTime(text, time)) return true;
    error = std::string(what) + " \"" + text +
            "\": not a time (seconds since 1970, or YYYY-MM-DDTHH:MM:SSZ, within 1970..2106)";
    return false;
}

// "NAME=PATH" names an entry unlike its input; a value that is an existing file is always a path.
BuildInput ParseInput(EntryKind kind, const std::string& value) {
    // The first '=' splits, so the path part may hold more of them: "setup.exe=out/a=b.exe" gives
    // the name "setup.exe" and the path "out/a=b.exe". If a file called "setup.exe=out" exists,
    // that text is taken whole as the path, and the name is left empty as for a value without '='.
    const std::size_t equals = value.find('=');
    if (PathExists(value) || equals == std::string::npos) return {kind, value, ""};
    return {kind, value.substr(equals + 1), value.substr(0, equals)};
}

// One object holds the option values of all subcommands. CLI11 writes into these fields by
// reference while parsing, and the operations read them afterwards, so the object must outlive
// both. Fields are shared between subcommands (key, input, output), which works because a run
// accepts exactly one subcommand.
struct Arguments {
    std::string key, entryKey, output, input, pubkey, directory;
    bool binary = false, text = false, allowForeignStub = false, strong = false;
    // templateText starts with its default, so an absent --template needs no special case and the
    // help can show the value.
    std::string stub, main, templateText = kDefaultCommandTemplate, sfxName, time;
    std::vector<std::string> records, texts, raws;
    // 0 means that --jobs was not given; the option's range check starts at 1, so a user cannot
    // type it.
    unsigned jobs = 0;
    bool quiet = false;
    std::string icon, versionNumber, clip, messages;
    std::vector<std::string> versionInfo;
    std::vector<std::string> signCommands;
    // 0 stands for no --sign-timeout here as well, since the option accepts 1 to 604800.
    unsigned signTimeout = 0;
};

// Turns the branding options into the form the stub editor takes, for both build and stub. It
// stops at the first failure with error set, and branding may then be partly filled, so callers
// give up on false.
bool ParseBranding(const Arguments& args, StubBranding& branding, std::string& error) {
    // Read as every input is; the editor checks them before anything is written.
    auto read = [&](const std::string& path, BrandingFile& file) {
        // The name is stored even when it is empty, and an empty path counts as success with no
        // bytes read: an option that was not given is no error.
        file.name = path;
        return path.empty() || ReadWholeFile(path, file.bytes, error);
    };
    if (!read(args.icon, branding.icon) || !read(args.clip, branding.clip) || !read(args.messages, branding.messages))
        return false;
    if (!args.versionNumber.empty()) {
        std::array<std::uint16_t, 4> version{};
        if (!ParseVersionNumber(args.versionNumber, version, error)) return false;
        branding.versionNumber = version;
    }
    // The texts are kept in command-line order, and a name given twice is passed on twice.
    for (const std::string& text : args.versionInfo) {
        std::pair<std::string, std::string> entry;
        if (!ParseVersionString(text, entry, error)) return false;
        branding.versionStrings.push_back(entry);
    }
    return true;
}

// The files besides the stub and the key that a stub edit reads.
void AddBrandingInputs(const StubBranding& branding, std::vector<std::string>& inputs) {
    // Options that were not given are left out, so that no empty name reaches the comparison with
    // the output path.
    for (const BrandingFile* file : {&branding.icon, &branding.clip, &branding.messages}) {
        if (file->Given()) inputs.push_back(file->name);
    }
}

// The existence test has to come first because WriteWholeFile replaces whatever stands at its
// target, and a replaced private key could not be recovered.
int Keygen(const Arguments& args) {
    if (PathExists(args.output)) return Fail(args.output + ": exists; keygen never overwrites a key");
    SigningKey key;
    std::string error;
    if (!GenerateSigningKey(args.strong ? KeyKind::Rsa : KeyKind::Dsa, key, error)) return Fail(error);
    // The last argument asks for a private file, because this text holds the secret half of the
    // key.
    if (!WriteText(args.output, PrivateKeyPem(key), error, true)) return Fail(error);
    return 0;
}

// The key may be a private or a public PEM. Without -o the output path stays empty, and WriteText
// then prints to standard output.
int Pubkey(const Arguments& args) {
    PublicKey key;
    std::string error;
    if (!LoadPublicKey(args.key, key, error)) return Fail(error);
    if (!WriteText(args.output, PublicKeyPem(key), error)) return Fail(error);
    return 0;
}

// Records and text blocks are checked by setup programs that know the DSA kind alone.
bool LoadDsaSigningKey(const std::string& path, const char* what, SigningKey& key, std::string& error) {
    // The key is loaded before its kind is judged, so on a refusal for the kind the key is already
    // filled in; callers go by the result. The text in what carries its own verb: "records are"
    // yields "records are DSA-signed only".
    if (!LoadSigningKey(path, key, error)) return false;
    if (key.publicKey.kind == KeyKind::Dsa) return true;
    error = path + ": a strong (RSA) key; " + what + " DSA-signed only, the kind the setup programs that check "
            "them know";
    return false;
}

// Loads the key, appends a block to the file's bytes in memory and writes the result in one go.
// The option group lets through exactly one of --binary and --text, so testing args.text is enough
// to choose between them.
int Sign(const Arguments& args) {
    SigningKey key;
    std::string error;
    const bool loaded = args.text ? LoadDsaSigningKey(args.key, "text blocks are", key, error)
                                  : LoadSigningKey(args.key, key, error);
    if (!loaded) return Fail(error);
    // The check is skipped without -o, where input and output are meant to be the same file.
    // Naming the input with -o is refused, and the message points to the in-place form.
    if (!args.output.empty() && !CheckOutputIsNoInput(args.output, {args.input, args.key}, error)) {
        return Fail(error + " (or leave out -o to sign in place)");
    }
    Bytes bytes;
    if (!ReadWholeFile(args.input, bytes, error)) return Fail(error);
    const bool signedOk =
        args.text ? AppendTextSignature(key, bytes, error) : AppendBinarySignature(key, bytes, error);
    if (!signedOk) return Fail(args.input + ": " + error);
    // Signing in place works because the input has been read completely by now and the new content
    // replaces the old by a rename.
    if (!WriteWholeFile(args.output.empty() ? args.input : args.output, bytes, error)) return Fail(error);
    return 0;
}

// The key's kind and the output path are settled before packing starts, so a wrong key or an
// output that is also an input costs no compression time.
int Record(const Arguments& args) {
    SigningKey key;
    std::string error;
    if (!LoadDsaSigningKey(args.key, "records are", key, error)) return Fail(error);
    if (!CheckOutputIsNoInput(args.output, {args.input, args.key}, error)) return Fail(error);
    if (!BuildRecordFile(key, args.input, args.output, args.jobs, ChooseProgressStyle(args.quiet), error)) {
        return Fail(error);
    }
    return 0;
}

// A warning, not a failure: a setup program may well want a literal "%NAME%" on its command line.
void WarnOfUnexpandedPlaceholders(const std::string& commandTemplate) {
    // Prints one warning for each placeholder reported. The doubled percent signs are printf
    // escapes and come out as single ones.
    for (const std::string& word : UnexpandedPlaceholders(commandTemplate)) {
        std::fprintf(stderr,
                     "sfxmake: warning: --template holds %s, which the launcher does not expand (it expands "
                     "%%SFXNAME%%, %%SRCPATH%%, %%TMPPATH%% and %%CMDLINE%%): setup receives it as written\n",
                     word.c_str());
    }
}

// Entries follow the order of their options on the command line.
std::vector<BuildInput> OrderedInputs(const CLI::App& command) {
    // CLI11 collects values per option, which loses the order between different options, so Build
    // takes its entries from here and not from args.main, args.records, args.texts and args.raws.
    // For "--text a --main m --text b" the parse order is text, main, text; the counter picks a,
    // then m, then b.
    std::vector<BuildInput> inputs;
    // Counts how many values of an option have been taken so far, which is the index of its next
    // one.
    std::map<const CLI::Option*, std::size_t> used;
    // The keys must match the names the build options are registered under; an option missing here
    // is skipped below without a message.
    const std::map<std::string, EntryKind> kinds = {
        {"--main", EntryKind::Main}, {"--record", EntryKind::Record}, {"--text", EntryKind::Text},
        {"--raw", EntryKind::Raw}};
    for (const CLI::Option* option : command.parse_order()) {
        const auto kind = kinds.find(option->get_name());
        if (kind == kinds.end()) continue;
        const std::size_t index = used[option]++;
        // The bound keeps the index inside the collected values, should the parse order list an
        // option more often than it has values.
        if (index < option->results().size()) inputs.push_back(ParseInput(kind->second, option->results()[index]));
    }
    return inputs;
}

// Gathers and checks everything that can be refused early (times, branding, keys, output path,
// stub, signing commands) and then leaves the packing to BuildLauncher. The order matters: the
// stub check needs the loaded signing key, and the output check needs the complete list of inputs.
int Build(const CLI::App& command, const Arguments& args) {
    BuildOptions options;
    options.stubPath = args.stub;
    options.commandTemplate = args.templateText;
    options.sfxName = args.sfxName;
    options.inputs = OrderedInputs(command);
    options.jobs = args.jobs;
    options.progress = ChooseProgressStyle(args.quiet);
    std::string error;
    std::uint32_t time = 0;
    // --time wins over SOURCE_DATE_EPOCH, which is then not even parsed, and an empty variable
    // counts as unset. If neither is given, options.time is not assigned and the inputs' own
    // modification times apply.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!args.time.empty()) {
        if (!ParseTime(args.time, "--time", time, error)) return Fail(error);
        options.time = time;
    } else if (epoch && *epoch) {
        if (!ParseTime(epoch, "SOURCE_DATE_EPOCH", time, error)) return Fail(error);
        options.time = time;
    }
    if (!ParseBranding(args, options.stubEdits.branding, error)) return Fail(error);
    // Both keys live to the end of this function because options.entryKey points at the local one
    // and the signing hook refers to key. Moving them into a narrower scope would leave those
    // references dangling.
    SigningKey key, entryKey;
    if (!LoadSigningKey(args.key, key, error)) return Fail(error);
    if (!args.entryKey.empty()) {
        if (!LoadSigningKey(args.entryKey, entryKey, error)) return Fail(error);
        options.entryKey = &entryKey;
    }
    // Lists the files this build reads, so that an output naming one of them is refused before it
    // can replace a stub, a key or an input.
    std::vector<std::string> inputs = {args.stub, args.key};
    if (!args.entryKey.empty()) inputs.push_back(args.entryKey);
    for (const BuildInput& input : options.inputs) inputs.push_back(input.path);
    AddBrandingInputs(options.stubEdits.branding, inputs);
    if (!CheckOutputIsNoInput(args.output, inputs, error)) return Fail(error);
    // CheckStub decides through plan whether the image is used as it is or stamped. The key to
    // stamp is the public half of the key that signs the launcher, so the finished setup trusts
    // its own signature.
    StubKeyPlan plan = StubKeyPlan::UseAsItIs;
    if (!CheckStub(args.stub, key.publicKey, args.allowForeignStub, plan, error)) return Fail(error);
    if (plan == StubKeyPlan::StampBlank) options.stubEdits.stampKey = key.publicKey;
    WarnOfUnexpandedPlaceholders(args.templateText);
    const SigningCommands signing{args.signCommands, args.signTimeout};
    // Malformed signing commands are refused here, before the packing, and not after a long build.
    if (!CheckSigningCommands(signing, error)) return Fail(error);
    if (!signing.commands.empty()) {
        WarnOfUnsignedPrograms(options.inputs);
        // Runs on the finished file before it takes the output's name, so a failed signing command
        // leaves no setup under that name. The captures are references to signing, args and key,
        // which are valid because BuildLauncher is called within this function.
        options.beforePublishing = [&](const std::string& finished, std::string& failure) {
            return SignFinishedSetup(signing, finished, args.output, key.publicKey, failure);
        };
    }
    if (!BuildLauncher(options, key, args.output, error)) return Fail(error);
    return 0;
}

// A stub stamped and branded once, for pipelines that pack it many times.
int Stub(const Arguments& args) {
    // Follows the same path as Build up to the stub check, then edits the image in memory and
    // writes it without packing. A public key is enough, since nothing is signed here.
    StubEdits edits;
    std::string error;
    if (!ParseBranding(args, edits.branding, error)) return Fail(error);
    PublicKey key;
    if (!LoadPublicKey(args.key, key, error)) return Fail(error);
    std::vector<std::string> inputs = {args.stub, args.key};
    AddBrandingInputs(edits.branding, inputs);
    if (!CheckOutputIsNoInput(args.output, inputs, error)) return Fail(error);
    StubKeyPlan plan = StubKeyPlan::UseAsItIs;
    // Foreign stubs are refused without exception, and the last argument keeps the message from
    // suggesting --allow-foreign-stub, which this subcommand does not have.
    if (!CheckStub(args.stub, key, false, plan, error, false)) return Fail(error);
    // If the stub already trusts the key, stampKey stays unset and the edit applies the branding
    // alone.
    if (plan == StubKeyPlan::StampBlank) edits.stampKey = key;
    Bytes image;
    if (!ReadWholeFile(args.stub, image, error)) return Fail(error);
    PeLayout layout;
    if (!ReadPeLayout(image, layout, error)) return Fail(args.stub + ": " + error);
    // An Authenticode signature covers the image's bytes, so stamping or branding would invalidate
    // it. Such a stub is therefore refused before the edit.
    if (layout.HasCertificateTable(image)) {
        return Fail(args.stub + ": it carries a certificate table (Authenticode signing); stamp the unsigned stub "
                                "and sign the finished setup");
    }
    // The edit changes the bytes in memory; a failure returns before the output file is touched.
    if (!EditStubImage(args.stub, image, edits, error)) return Fail(error);
    if (!WriteWholeFile(args.output, image, error)) return Fail(error);
    return 0;
}

// Builds the key choice that verify and extract share, then returns the operation's result as the
// exit code. Without --pubkey, given.given keeps its default and the operation picks between the
// image's key and the built-in one.
int WithPublicKey(const Arguments& args, const std::function<int(const GivenKey&)>& operation) {
    GivenKey given;
    given.builtIn = kSfxmakeBuiltInKey;
    std::string error;
    if (!args.pubkey.empty()) {
        if (!LoadPublicKey(args.pubkey, given.key, error)) return Fail(error);
        given.given = true;
        given.path = args.pubkey;
    }
    return operation(given);
}

// The progress on stderr of the commands that go through large files.
void AddQuietOption(CLI::App* command, Arguments& args) {
    command->add_flag("-q,--quiet", args.quiet, "No progress on stderr (by default a bar on a terminal, one line otherwise)");
}

// The key to check with, and the progress, of the commands that check a file.
void AddCheckingOptions(CLI::App* command, Arguments& args) {
    command->add_option("--pubkey", args.pubkey,
                        "Public key PEM to check with (default: the key a launcher's image trusts; a file that names "
                        "none is refused without it, unless this sfxmake has a key built in: see --version)");
    AddQuietOption(command, args);
}

void AddStreamingOptions(CLI::App* command, Arguments& args) {
    // The range check refuses 0, which the field keeps for "not given".
    command->add_option("-j,--jobs", args.jobs, "Threads that deflate (default: one per core); the output is the same for any number")
        ->check(CLI::Range(1u, 256u));
    AddQuietOption(command, args);
}

// A name with dashes makes an option and a bare one such as "file" a positional argument; both are
// required. The target is bound by reference, so it must live until parsing is over.
CLI::Option* AddFile(CLI::App* command, const std::string& name, std::string& target, const std::string& help) {
    return command->add_option(name, target, help)->required();
}

void AddBrandingOptions(CLI::App* command, Arguments& args) {
    command->add_option("--icon", args.icon, "FILE.ico: the launcher's icon (Explorer, window, taskbar), every image of the file");
    command->add_option("--version-number", args.versionNumber,
                        "A.B.C.D: file and product version (1 to 4 numbers, missing ones 0); also the FileVersion "
                        "and ProductVersion texts unless given with --version-info");
    // A vector option would otherwise swallow the words that follow it. With extra arguments off
    // it takes one value each time it is given: after "--version-info A=1 B=2" the B=2 is left
    // over and reported as an error.
    command->add_option("--version-info", args.versionInfo,
                        "NAME=VALUE: a text of the version resource, e.g. ProductName=Product (repeatable)")
        ->allow_extra_args(false);
    command->add_option("--clip", args.clip, "FILE.avi: the progress window's clip (silent; uncompressed or RLE8)");
    command->add_option("--messages", args.messages,
                        "FILE: the launcher's texts (error box, messages, window title) per language; see sfxmake "
                        "help messages");
}
}  // namespace

// Declares the subcommands, parses, and then runs the chosen operation. The callbacks do no work
// during parsing; they store a closure in run, which is called at the very end. An operation
// therefore starts after the whole command line has been accepted, and outside the try block that
// handles parse errors.
int main(int argc, char** argv) {
    // The arguments are taken as UTF-8 up front, and parsing uses this copy rather than argv, so
    // paths and messages share one encoding.
    const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    UseUtf8StandardStreams();
    CLI::App app{"sfxmake: makes keys, signs files, packs and signs setup launchers, and inspects them"};
    app.require_subcommand(1);
    // The same options everywhere: on Windows CLI11 would also take "/name" for an option, and so
    // mistake an absolute path written with slashes for one.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("sfxmake ") + SFX_VERSION + "\nbuilt-in key " +
                                          BuiltInKeyText(kSfxmakeBuiltInKey));
    // args and run are captured by reference in the callbacks below, so they have to stay in this
    // scope until run has been called.
    Arguments args;
    std::function<int()> run;

    CLI::App* keygen = app.add_subcommand(
        "keygen", "Make a new key pair as PKCS#8 PEM: DSA (1024-bit p, 160-bit q, over MD5) unless --strong");
    AddFile(keygen, "-o,--output", args.output, "Private key file to create");
    keygen->add_flag("--strong", args.strong,
                     "The strong kind instead: RSA-3072 over SHA-256, for the launcher's own file (a stub of this "
                     "release); records and text files stay DSA-signed");
    keygen->callback([&] { run = [&] { return Keygen(args); }; });

    CLI::App* pubkey = app.add_subcommand("pubkey", "Write a key's public half as PEM (the stub build's SFX_PUBLIC_KEY)");
    AddFile(pubkey, "key", args.key, "Private (or public) key PEM");
    // Not required, unlike the outputs registered with AddFile: an empty value selects standard
    // output.
    pubkey->add_option("-o,--output", args.output, "Output file (default: standard output)");
    pubkey->callback([&] { run = [&] { return Pubkey(args); }; });

    CLI::App* sign = app.add_subcommand("sign", "Append a signature block of the key's kind to a file");
    AddFile(sign, "--key", args.key, "Private key PEM: DSA, or a strong (RSA) key for a binary block");
    CLI::Option_group* kind = sign->add_option_group("kind", "The kind of signature block");
    kind->add_flag("--binary", args.binary, "Binary block over the whole file (DSA over MD5, or RSA over SHA-256)");
    kind->add_flag("--text", args.text, "Text block over the file's canonical text form (DSA keys only)");
    // Exactly one of the two flags must be given; neither or both is a parse error.
    kind->require_option(1);
    AddFile(sign, "file", args.input, "File to sign");
    sign->add_option("-o,--output", args.output, "Signed file (default: sign in place)");
    sign->callback([&] { run = [&] { return Sign(args); }; });

    CLI::App* record = app.add_subcommand("record", "Pack a file as a signed full package record");
    AddFile(record, "--key", args.key, "Private DSA key PEM (records are DSA-signed only)");
    AddFile(record, "file", args.input, "Content to pack");
    AddFile(record, "-o,--output", args.output, "Record file to write");
    AddStreamingOptions(record, args);
    record->callback([&] { run = [&] { return Record(args); }; });

    CLI::App* build = app.add_subcommand("build", "Pack and sign a complete setup launcher");
    AddFile(build, "--stub", args.stub,
            "The launcher executable (an unsigned PE32 or PE32+ stub; a blank one is stamped with --key)");
    AddFile(build, "--key", args.key,
            "Private key PEM that signs the launcher: DSA, or a strong (RSA) key, which then needs --entry-key");
    build->add_option("--entry-key", args.entryKey,
                      "Private DSA key PEM (the product's) that signs the entries: --main, --record and --text "
                      "(default: --key, which must then be DSA)");
    // Bound to a single string, so CLI11 refuses a second --main, while the vector options below
    // may be repeated.
    AddFile(build, "--main", args.main, "[NAME=]FILE: the main setup program, packed as a record");
    // One value per occurrence also keeps the indexes in OrderedInputs in step with the parse
    // order.
    build->add_option("--record", args.records, "[NAME=]FILE: packed as a full record (repeatable)")
        ->allow_extra_args(false);
    build->add_option("--text", args.texts, "[NAME=]FILE: signed as text (repeatable)")->allow_extra_args(false);
    build->add_option("--raw", args.raws, "[NAME=]FILE: stored as it is (repeatable)")->allow_extra_args(false);
    build->add_option("--template", args.templateText, "Setup command-line template")->capture_default_str();
    build->add_option("--sfx-name", args.sfxName, "Name substituted for %SFXNAME%");
    build->add_option("--time", args.time,
                      "Every entry's time: seconds since 1970 or YYYY-MM-DDTHH:MM:SSZ "
                      "(default: SOURCE_DATE_EPOCH, else each input's mtime)");
    build->add_flag("--allow-foreign-stub", args.allowForeignStub,
                    "Pack the stub as it is, even one that does not trust --key, names no key or is blank (then left "
                    "unstamped); its launchers will refuse the setup");
    AddBrandingOptions(build, args);
    build->add_option("--sign-command", args.signCommands,
                      "CMD: Authenticode-sign the finished setup with your own command, through sh (cmd.exe on "
                      "Windows), before it takes the output's name; {file} is the setup signed in place, or {in} "
                      "and {out} the setup and the new file the command writes (repeatable, run in order)")
        ->allow_extra_args(false);
    build->add_option("--sign-timeout", args.signTimeout, "SECONDS: end a signing command that runs longer")
        ->check(CLI::Range(1u, 604800u));
    AddFile(build, "-o,--output", args.output, "Launcher file to write");
    AddStreamingOptions(build, args);
    // Build needs the subcommand itself, since CLI11 records the parse order there. The pointer is
    // copied into the closure, and app owns the object until main returns.
    build->callback([&] { run = [&, build] { return Build(*build, args); }; });

    CLI::App* stub = app.add_subcommand("stub", "Stamp a blank stub with a key's public half, and brand it, without packing");
    AddFile(stub, "--stub", args.stub, "The blank (or already stamped) stub");
    AddFile(stub, "--key", args.key,
            "Private or public key PEM, DSA or strong (RSA), whose public half the stub will trust");
    AddBrandingOptions(stub, args);
    AddFile(stub, "-o,--output", args.output, "Stub file to write");
    stub->callback([&] { run = [&] { return Stub(args); }; });

    CLI::App* list = app.add_subcommand("list", "Show a launcher's trailer, signature, directory and entries");
    AddFile(list, "file", args.input, "Launcher file");
    list->callback([&] { run = [&] { return ListLauncher(args.input); }; });

    CLI::App* verify = app.add_subcommand(
        "verify", "Check a launcher as the launcher itself does, or the block of a file sign signed; prints OK or the failed check");
    AddFile(verify, "file", args.input, "Launcher file, or a single signed file");
    AddCheckingOptions(verify, args);
    // Two closures are nested: the outer waits for parsing to finish, the inner for WithPublicKey
    // to load the key. The exit code passes back through both.
    verify->callback([&] {
        run = [&] {
            return WithPublicKey(args, [&](const GivenKey& key) {
                return Verify(args.input, key, ChooseProgressStyle(args.quiet));
            });
        };
    });

    CLI::App* extract = app.add_subcommand("extract", "Unpack what the launcher would: setup.ovr and every entry");
    AddFile(extract, "file", args.input, "Launcher file");
    AddFile(extract, "directory", args.directory, "Folder to unpack into (made if missing)");
    AddCheckingOptions(extract, args);
    extract->callback([&] {
        run = [&] {
            return WithPublicKey(args, [&](const GivenKey& key) {
                return ExtractLauncher(args.input, key, args.directory, ChooseProgressStyle(args.quiet));
            });
        };
    });

    std::string topic;
    CLI::App* help = app.add_subcommand("help", "Explain a file format sfxmake reads: messages (--messages)");
    // "messages" is the one accepted topic, so the callback can print that help without looking at
    // the value.
    help->add_option("topic", topic, "messages")->required()->check(CLI::IsMember({"messages"}));
    help->callback([&] {
        run = [] {
            std::fputs(MessagesHelp().c_str(), stdout);
            return 0;
        };
    });

    // CLI11 would report a missing subcommand before it looks at an unknown one.
    if (arguments.size() > 1 && arguments[1][0] != '-') {
        // The filter accepts all of them because get_subcommands without one lists the subcommands
        // already parsed, and nothing has been parsed yet.
        const auto commands = app.get_subcommands([](CLI::App*) { return true; });
        const bool known = std::any_of(commands.begin(), commands.end(),
                                       [&](const CLI::App* command) { return command->check_name(arguments[1]); });
        if (!known) {
            std::fprintf(stderr, "sfxmake: unknown subcommand \"%s\" (see --help)\n", arguments[1].c_str());
            return kExitFailure;
        }
    }
    // The range runs backwards and leaves out the last element, which is the program's name:
    // {"sfxmake", "sign", "--binary"} becomes {"--binary", "sign"}. The help and version handlers
    // must come before ParseError, their base class, or a plain --help would end as a failure.
    try {
        // CLI11 takes the arguments last first, without the program's name.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend() - 1));
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& failure) {
        // An unknown option is the likelier mistake than the required one it hides.
        const std::vector<std::string> extras = app.remaining(true);
        // The recursive form also collects what a subcommand could not place: for "build --stbu x"
        // it names --stbu instead of complaining that --stub is missing.
        if (!extras.empty()) {
            std::fprintf(stderr, "sfxmake: unknown option or argument: %s (see --help)\n", extras.front().c_str());
        } else {
            std::fprintf(stderr, "sfxmake: %s (see --help)\n", failure.what());
        }
        return kExitFailure;
    }
    // An empty run would throw if called, so the case where no callback stored an operation ends
    // as a failure.
    return run ? run() : kExitFailure;
}
