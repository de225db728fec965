// The command line of vantorel-cli.
#include "CliOptions.h"

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace vantorel {

// The adjacent literals join into one text ending with a newline. Every option it lists is
// accepted by ParseCliOptions below, which also takes --output as a second spelling of -o.
std::string CliUsage() {
    return "Usage: vantorel-cli [--profile FILE.jcp] [--set Key=Value]... [--target-size KB | --target-ratio R]\n"
           "                    [--max-size KB] [--target-ssim S] [--ssim] [--min-gain PCT] [--strip-location]\n"
           "                    [--mode free|original|lossless]\n"
           "                    [--no-auto-rotate] [naming options]\n"
           "                    [--recursive] [--overwrite] [--jobs N] [--keep LIST] [--no-keep-date]\n"
           "                    [--upload hosting|sharing [--sharing-id ID] [--gallery ID]] [--service-url URL]\n"
           "                    [--files-from LIST [--null]] [--base DIR] [--shard K/N] [--skip-existing]\n"
           "                    [--report-jsonl FILE] [-o OUTDIR] [INPUT...]\n"
           "       vantorel-cli --list-galleries --sharing-id ID [--service-url URL]\n"
           "\n"
           "Re-compresses each INPUT picture (or every picture of an INPUT folder) as a JPEG file\n"
           "<prefix><name><suffix>.jpg in OUTDIR, or next to its source without -o.\n"
           "\n"
           "Options:\n"
           "  --profile FILE.jcp  apply the compression profile FILE.jcp to every input\n"
           "  --set Key=Value     set one profile value, written exactly as a line of a profile\n"
           "                      file (LumCompressionLevel=30, ChromCompressionLevel=40,\n"
           "                      QualityEqualizerBand1=20, EqualizerFullControl=1,\n"
           "                      ProgressiveEncoding=1, Precision=1, RestartInterval=4,\n"
           "                      Grayscale=1, Comments=text, RateDistortionQuantization=1\n"
           "                      (smaller files for the same look, slower), ...); may be\n"
           "                      repeated. The lines\n"
           "                      are read before the profile file's, so they win, and the part\n"
           "                      of the profile each key belongs to is switched on\n"
           "  --target-size KB    search for the levels that give a result of about KB kilobytes\n"
           "  --target-ratio R    search for the levels that give the compression ratio R:1\n"
           "  --max-size KB       never write a result above KB kilobytes: the levels the search\n"
           "                      finds (for --target-size or --target-ratio, else for KB) are made\n"
           "                      coarser a step at a time until the result fits; a picture that\n"
           "                      does not fit even so fails\n"
           "  --strip-location    kept EXIF, XMP and IPTC lose where the picture was taken (the GPS\n"
           "                      data, and the city, state, country and location fields); the date,\n"
           "                      camera and lens stay\n"
           "  --min-gain PCT      a JPEG source compressed with no modification and no watermark\n"
           "                      that does not get at least PCT per cent smaller (0..99) keeps\n"
           "                      its own bytes: the result is a copy of the source, and a source\n"
           "                      that was to be replaced is left alone\n"
           "  --target-ssim S     the smallest result whose SSIM (of the luma, against the picture\n"
           "                      as it is encoded) reaches S, 0 < S < 1: the coarsest level that\n"
           "                      does; the line gives the level and the SSIM\n"
           "  --ssim              give each result's SSIM on its line\n"
           "  --mode MODE         free: the levels and every option (default); original: the JPEG\n"
           "                      source's own quantisation tables; lossless: the source's\n"
           "                      coefficients copied unchanged (JPEG sources only)\n"
           "  --no-auto-rotate    keep JPEG sources as stored instead of turning them upright by\n"
           "                      their EXIF orientation\n"
           "  -o OUTDIR           folder for the results (must exist); sub-folders of a folder INPUT\n"
           "                      are repeated below it\n"
           "  --prefix TEXT       put TEXT before each result's name\n"
           "  --suffix TEXT       put TEXT after each result's name\n"
           "  --num-prefix N      put a number before each name, N for the first result (wins over\n"
           "                      --prefix); a failed file takes no number\n"
           "  --num-suffix N      put a number after each name, likewise (wins over --suffix)\n"
           "  --lz N              pad the numbers with leading zeroes to N digits\n"
           "  --no-name           leave the source's name out of the result's (needs a number)\n"
           "  --recursive         take the pictures of INPUT folders' sub-folders too\n"
           "  --overwrite         let results replace their sources and existing files (refused\n"
           "                      otherwise); a damaged source is never replaced\n"
           "  --jobs N            pictures processed at once (default: one per core)\n"
           "  --files-from LIST   also take the pictures listed in the file LIST, one path a line\n"
           "                      (- reads standard input); empty lines are not entries\n"
           "  --null              the entries of LIST end with a NUL byte (find -print0), not a\n"
           "                      newline\n"
           "  --base DIR          relative entries of LIST are relative to DIR, and each result's\n"
           "                      folder below OUTDIR repeats its source's folder below DIR; an\n"
           "                      entry or file INPUT outside DIR fails\n"
           "  --shard K/N         take only the pictures of shard K of N (0 <= K < N): a picture's\n"
           "                      shard is decided by its path below DIR (or as given) alone, so N\n"
           "                      tasks with the same list, however each built it, take every\n"
           "                      picture exactly once\n"
           "  --skip-existing     skip a picture whose result exists and is not older than the\n"
           "                      source (results are written whole or not at all): a run started\n"
           "                      again after it was stopped does only the rest; a result older\n"
           "                      than its source needs --overwrite to be replaced\n"
           "  --report-jsonl FILE append one JSON object a line to FILE for each picture: source,\n"
           "                      result, status (ok, failed, skipped), message, source_bytes,\n"
           "                      result_bytes, ratio, luma_level, chroma_level, passes, pages,\n"
           "                      ms, ssim; each line is appended whole, so tasks of one machine\n"
           "                      may share a file (on a network file system give each task its\n"
           "                      own and join them with cat)\n"
           "  --keep LIST         source segments kept: exif, icc, comments, all or none, separated\n"
           "                      by commas (default: the profile's choice)\n"
           "  --keep-date         give each result its source's modification time (default)\n"
           "  --no-keep-date      give each result the time it was written\n"
           "  --upload SERVICE    upload every result to the photo hosting or the photo sharing\n"
           "                      service (results are also written when -o is given); the line of\n"
           "                      each file then gives the link or the service's message\n"
           "  --sharing-id ID     the photo sharing ID (8 characters, or a control-page address)\n"
           "  --gallery ID        the gallery of a sharing upload (default: a new gallery)\n"
           "  --service-url URL   the base address of the service, instead of the one in the settings\n"
           "  --list-galleries    print the galleries of --sharing-id, one per line\n"
           "  -h, --help          show this text\n"
           "\n"
           "One line per file is printed: input, output, bytes, compression ratio and, after a\n"
           "target search, its passes, then a closing line \"N processed, K failed\" (with\n"
           "--skip-existing: \", S skipped\"). A source of several pages or frames gives its first\n"
           "(\"page 1 of N\" on its line). Files that fail get an error line on standard error\n"
           "and the run goes on. The exit status is 0 when every file succeeded, 1 when any\n"
           "failed, 2 when the run could not be done: a bad command line, profile, output folder\n"
           "or list, or a report that cannot be written (a scheduler retries only those).\n";
}

// A name passes when its bytes, turned into a QString with QFile::decodeName and back with
// QFile::encodeName, come out the same. A byte sequence the decoding cannot represent comes back
// altered and fails. An empty name round-trips, so options that were never given pass the check at
// the end of ParseCliOptions.
bool ValidUtf8(const std::string& name) {
    const QByteArray raw = QByteArray::fromStdString(name);
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

// One pass over the arguments fills the options. An option that takes a value consumes the next
// argument, and a value-less option sets its flag. A later copy of an option replaces the earlier
// one, except --set, whose lines are gathered in order. The combinations are then checked in a
// fixed order. On any failure, error holds one message and the result is empty; on success, error
// is left untouched.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    // Set by a bare "--": every argument after it is an input, even one starting with a dash, such
    // as a file named -x.jpg.
    bool onlyInputs = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Fetches an option's value by advancing i past it, so the loop never reads the value
        // again as an argument. It answers null with a message when the option is the last
        // argument: "--jobs" alone gives "option --jobs needs a value". A value is taken as it
        // stands even when it starts with a dash, so "--prefix --x" sets the prefix to --x.
        const auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = std::string("option ") + name + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        // An empty argument, a lone dash and any word not starting with a dash are inputs, kept in
        // their order.
        if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
            options.Inputs.push_back(arg);
        } else if (arg == "--") {
            onlyInputs = true;
        } else if (arg == "-h" || arg == "--help") {
            options.Help = true;
        } else if (arg == "--profile") {
            const std::string* v = value("--profile");
            if (!v)
                return std::nullopt;
            options.ProfileFile = *v;
        } else if (arg == "--set") {
            const std::string* v = value("--set");
            if (!v)
                return std::nullopt;
            const std::size_t eq = v->find('=');
            // A missing '=' or an empty key, as in "=5", is refused; an empty value, as in
            // "Comments=", is accepted.
            if (eq == std::string::npos || eq == 0) {
                error = "--set needs Key=Value, got '" + *v + "'";
                return std::nullopt;
            }
            // Each entry stands for one profile line, so a CR or LF inside it is refused; the
            // message quotes only the key, the part before '='.
            if (v->find_first_of("\r\n") != std::string::npos) {
                error = "--set value must be one line: '" + v->substr(0, eq) + "'";
                return std::nullopt;
            }
            options.SetLines.push_back(*v);
        } else if (arg == "--target-size" || arg == "--target-ratio" || arg == "--max-size") {
            const std::string* v = value(arg.c_str());
            if (!v)
                return std::nullopt;
            char* end = nullptr;
            const double number = std::strtod(v->c_str(), &end);
            // strtod must use every character, so "12kb" leaves end on 'k' and fails. An empty
            // value would leave end on its terminating NUL and pass that test, hence the explicit
            // emptiness check. !(number > 0) also refuses NaN, zero and negatives, and the 1e6
            // bound refuses "inf". Exponent forms pass, so "1e3" reads as 1000.
            if (v->empty() || *end != '\0' || !(number > 0) || number > 1e6) {
                error = arg + " needs a positive number, got '" + *v + "'";
                return std::nullopt;
            }
            // Sizes are whole kilobytes of 1024 bytes: a fraction rounded would let a cap be exceeded.
            if (arg != "--target-ratio" && number != std::floor(number)) {
                error = arg + " takes whole kilobytes (1 KB = 1024 bytes), got '" + *v + "'";
                return std::nullopt;
            }
            // For the two sizes the value is whole and at most 1e6, so this cast is exact. The
            // ratio is stored from number and keeps its fraction: "--target-ratio 7.5" stores 7.5.
            const int kb = static_cast<int>(number);
            if (arg == "--target-size")
                options.TargetSizeKb = kb;
            else if (arg == "--max-size")
                options.MaxSizeKb = kb;
            else
                options.TargetRatio = number;
        } else if (arg == "--strip-location") {
            options.StripLocation = true;
        } else if (arg == "--min-gain") {
            const std::string* v = value("--min-gain");
            if (!v)
                return std::nullopt;
            char* end = nullptr;
            const long number = std::strtol(v->c_str(), &end, 10);
            // strtol in base 10 must use every character, so "5%" and "1.5" fail. It skips leading
            // white space, so " 20" passes as 20.
            if (v->empty() || *end != '\0' || number < 0 || number > 99) {
                error = "--min-gain needs a whole number of per cent from 0 to 99, got '" + *v + "'";
                return std::nullopt;
            }
            options.MinGainPercent = static_cast<int>(number);
        } else if (arg == "--target-ssim") {
            const std::string* v = value("--target-ssim");
            if (!v)
                return std::nullopt;
            char* end = nullptr;
            const double number = std::strtod(v->c_str(), &end);
            // Both ends are excluded: 0 and 1 are refused, and the negated comparisons also refuse
            // NaN.
            if (v->empty() || *end != '\0' || !(number > 0) || !(number < 1)) {
                error = "--target-ssim needs a number between 0 and 1, got '" + *v + "'";
                return std::nullopt;
            }
            options.TargetSsim = number;
        } else if (arg == "--ssim") {
            options.Ssim = true;
        } else if (arg == "--mode") {
            const std::string* v = value("--mode");
            if (!v)
                return std::nullopt;
            // The three modes are stored as 0, 1 and 2, in the order the usage text gives them.
            if (*v == "free")
                options.Mode = 0;
            else if (*v == "original")
                options.Mode = 1;
            else if (*v == "lossless")
                options.Mode = 2;
            else {
                error = "--mode takes free, original or lossless, got '" + *v + "'";
                return std::nullopt;
            }
        } else if (arg == "--prefix" || arg == "--suffix") {
            const std::string* v = value(arg.c_str());
            if (!v)
                return std::nullopt;
            // A name part is a name part: it never leads out of the output folder.
            if (v->find('/') != std::string::npos) {
                error = arg + " cannot contain '/', got '" + *v + "'";
                return std::nullopt;
            }
            (arg == "--prefix" ? options.Prefix : options.Suffix) = *v;
        } else if (arg == "--num-prefix" || arg == "--num-suffix" || arg == "--lz" || arg == "--jobs") {
            const std::string* v = value(arg.c_str());
            if (!v)
                return std::nullopt;
            char* end = nullptr;
            const long number = std::strtol(v->c_str(), &end, 10);
            // --lz and --jobs take 0 to 64, while the two numbering options take -2147483647 to
            // 2147483647, so every accepted value fits the int casts below. "--lz 65" and "--jobs
            // -1" are refused.
            const bool count = arg == "--lz" || arg == "--jobs";
            if (v->empty() || *end != '\0' || number < (count ? 0 : -2147483647L) ||
                number > (count ? 64 : 2147483647L)) {
                error = arg + " needs a whole number, got '" + *v + "'";
                return std::nullopt;
            }
            // A start number of 0 is stored like any other, but the checks after the loop treat a
            // zero NumPrefix or NumSuffix as no numbering at all.
            if (arg == "--num-prefix")
                options.NumPrefix = static_cast<int>(number);
            else if (arg == "--num-suffix")
                options.NumSuffix = static_cast<int>(number);
            else if (arg == "--lz")
                options.LeadingZeroes = static_cast<int>(number);
            else
                options.Jobs = static_cast<int>(number);
        } else if (arg == "--keep") {
            const std::string* v = value("--keep");
            if (!v)
                return std::nullopt;
            // Each named item sets its own bits: exif bit 1, icc bit 2, comments bit 16, and all
            // sets bits 0 to 16 (0x1FFFF); none adds nothing. Items add up, so "exif,icc" gives 6
            // and "none,exif" gives 2.
            int mask = 0;
            std::size_t start = 0;
            for (;;) {
                // Each comma ends an item, so an empty item reaches the checks as '' and is
                // refused. This happens for an empty value and for a trailing comma, as in
                // "exif,".
                const std::size_t comma = v->find(',', start);
                const std::string item =
                    v->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (item == "exif")
                    mask |= 1 << 1;
                else if (item == "icc")
                    mask |= 1 << 2;
                else if (item == "comments")
                    mask |= 1 << 16;
                else if (item == "all")
                    mask |= 0x1FFFF;
                else if (item != "none") {
                    error = "--keep takes exif, icc, comments, all or none, got '" + item + "'";
                    return std::nullopt;
                }
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            // A later --keep replaces the mask of an earlier one instead of adding to it.
            options.KeepMask = mask;
        } else if (arg == "--upload") {
            const std::string* v = value("--upload");
            if (!v)
                return std::nullopt;
            // Hosting is stored as 1 and sharing as 2; whether sharing has an ID is checked after
            // the loop.
            if (*v == "hosting")
                options.Upload = 1;
            else if (*v == "sharing")
                options.Upload = 2;
            else {
                error = "--upload takes hosting or sharing, got '" + *v + "'";
                return std::nullopt;
            }
        } else if (arg == "--sharing-id" || arg == "--gallery" || arg == "--service-url") {
            // These three are stored as given, with no check of their form here.
            const std::string* v = value(arg.c_str());
            if (!v)
                return std::nullopt;
            (arg == "--sharing-id" ? options.SharingId
             : arg == "--gallery"  ? options.GalleryId
                                   : options.ServiceUrl) = *v;
        } else if (arg == "--list-galleries") {
            options.ListGalleries = true;
        } else if (arg == "--files-from" || arg == "--base" || arg == "--report-jsonl") {
            const std::string* v = value(arg.c_str());
            if (!v)
                return std::nullopt;
            // An empty name is refused for each of the three. Left unset, they stay empty, and the
            // checks after the loop read empty as not given.
            if (v->empty()) {
                error = arg + " needs a file or folder name";
                return std::nullopt;
            }
            (arg == "--files-from" ? options.FilesFrom : arg == "--base" ? options.Base : options.ReportJsonl) = *v;
        } else if (arg == "--null") {
            options.NullSeparated = true;
        } else if (arg == "--skip-existing") {
            options.SkipExisting = true;
        } else if (arg == "--shard") {
            const std::string* v = value("--shard");
            if (!v)
                return std::nullopt;
            // K/N in plain digits: no signs, spaces or other number forms.
            const std::size_t slash = v->find('/');
            // A limit of seven digits keeps std::stol far from overflow and caps N at 9999999.
            // Leading zeroes are allowed, so "01/04" is shard 1 of 4.
            const auto digits = [](const std::string& text) {
                return !text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos;
            };
            // Without a slash, both parts are empty and fail the digit test. With more than one
            // slash, N keeps everything after the first, as "1/2/3" gives N "2/3", and fails too.
            const std::string k = slash == std::string::npos ? std::string() : v->substr(0, slash);
            const std::string n = slash == std::string::npos ? std::string() : v->substr(slash + 1);
            // "4/4" fails K < N and "0/0" fails N >= 1, while "3/8" passes.
            if (!digits(k) || !digits(n) || std::stol(n) < 1 || std::stol(k) >= std::stol(n)) {
                error = "--shard needs K/N with whole numbers 0 <= K < N (N up to 9999999), got '" + *v + "'";
                return std::nullopt;
            }
            options.ShardIndex = static_cast<int>(std::stol(k));
            options.ShardCount = static_cast<int>(std::stol(n));
        } else if (arg == "--no-name") {
            options.NoName = true;
        } else if (arg == "--recursive") {
            options.Recursive = true;
        } else if (arg == "--overwrite") {
            options.Overwrite = true;
        } else if (arg == "--keep-date" || arg == "--no-keep-date") {
            // Whichever of --keep-date and --no-keep-date comes last wins.
            options.KeepDate = arg == "--keep-date";
        } else if (arg == "--no-auto-rotate") {
            options.NoAutoRotate = true;
        } else if (arg == "-o" || arg == "--output") {
            // --output shares this branch, so its missing-value message also names -o.
            const std::string* v = value("-o");
            if (!v)
                return std::nullopt;
            options.OutputDir = *v;
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    // Help ends the checks once the loop has parsed every argument without error: no combination
    // rule or input requirement applies.
    if (options.Help)
        return options;
    // Listing galleries needs only the sharing ID; the rules after this one, including the need
    // for inputs, are skipped.
    if (options.ListGalleries) {
        if (options.SharingId.empty()) {
            error = "--list-galleries needs --sharing-id";
            return std::nullopt;
        }
        return options;
    }
    if (options.Upload == 2 && options.SharingId.empty()) {
        error = "--upload sharing needs --sharing-id";
        return std::nullopt;
    }
    // A zero start number counts as none here, so "--no-name --num-prefix 0" is refused.
    if (options.NoName && !options.NumPrefix && !options.NumSuffix) {
        error = "--no-name needs --num-prefix or --num-suffix, or every result would have the same name";
        return std::nullopt;
    }
    // Each comparison gives 0 or 1, so the sum counts the targets set above zero; two or three are
    // refused, while one or none pass.
    if ((options.TargetSizeKb > 0) + (options.TargetRatio > 0) + (options.TargetSsim > 0) > 1) {
        error = "give one of --target-size, --target-ratio and --target-ssim";
        return std::nullopt;
    }
    if (options.TargetSsim > 0 && options.MaxSizeKb > 0) {
        error = "--max-size caps the result of a size or ratio search, not of --target-ssim";
        return std::nullopt;
    }
    if (options.NullSeparated && options.FilesFrom.empty()) {
        error = "--null needs --files-from";
        return std::nullopt;
    }
    // When --shard and --skip-existing are both given with numbering, the message names --shard
    // only.
    if ((options.ShardCount > 0 || options.SkipExisting) && (options.NumPrefix || options.NumSuffix)) {
        error = std::string(options.ShardCount > 0 ? "--shard" : "--skip-existing") +
                " cannot be used with numbered names: a number depends on the pictures one run writes";
        return std::nullopt;
    }
    // --files-from alone is enough here; help and gallery listing returned earlier, so they need
    // no inputs.
    if (options.Inputs.empty() && options.FilesFrom.empty()) {
        error = "no input files given";
        return std::nullopt;
    }
    // The program's strings hold text: a name that is not UTF-8 would reach another file.
    for (const auto& [option, name] :
         {std::pair{"-o", &options.OutputDir}, std::pair{"--profile", &options.ProfileFile},
          std::pair{"--files-from", &options.FilesFrom}, std::pair{"--base", &options.Base},
          std::pair{"--report-jsonl", &options.ReportJsonl}})
        if (!ValidUtf8(*name)) {
            // Only the first failing name is reported, in the order -o, --profile, --files-from,
            // --base, --report-jsonl.
            error = std::string(option) + ": the name is not valid UTF-8; such names cannot be read";
            return std::nullopt;
        }
    return options;
}

} // namespace vantorel
