/*
 * Turns argv into an Options value or a one-line usage error, and holds the --help text.
 * ParseOptions walks the arguments once, taking flags, PATHs and lists in order and reading option
 * values through OptionValue and PositiveNumber. It then masks database targets in the kept
 * arguments. Next it splits --properties into custom names and the label (TakeCustomNames) and
 * catalogue headers (SelectProperties). Finally it checks the options against each other,
 * reporting only the first error found.
 */
#include "cli/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "cli/postgres_connection.h"

namespace tess::cli {
namespace {

constexpr char kUsage[] =
    "Usage: tessarine-cli [OPTION]... PATH...\n"
    "\n"
    "Reads the document properties of spreadsheet workbooks and writes one row per file, in\n"
    "the order the files are given and found. A PATH that is a folder is walked with all its\n"
    "subfolders, level by level, taking the files that match *.EXT, EXT as --extension gives\n"
    "it; a PATH that is a file is read whatever its name.\n"
    "\n"
    "Options:\n"
    "  -f, --format FORMAT   jsonl (the default): one JSON object per line;\n"
    "                        csv: RFC 4180, a header line, UTF-8; a text from a file\n"
    "                        or a path that begins with =, +, -, @, a TAB or a CR gets\n"
    "                        a ' before it, so that a spreadsheet application does not\n"
    "                        run it as a formula (unless --csv-raw is given);\n"
    "                        text: the desktop program's aligned text report;\n"
    "                        xlsx: the desktop program's results workbook, which needs\n"
    "                        --output FILE;\n"
    "                        html: one self-contained page to open in a browser: a\n"
    "                        summary, charts (years, authors, companies, formats,\n"
    "                        worksheets) and the table, sortable and filtered\n"
    "  -p, --properties LIST the columns after \"Filename\": column headers separated by\n"
    "                        commas, letter case ignored, or 'all' (the default); the\n"
    "                        columns keep the catalogue's order; then, when named:\n"
    "                        label (the sensitivity label's name, else its id),\n"
    "                        custom:NAME (a custom property, letter case ignored;\n"
    "                        in the order given) and custom (every custom property:\n"
    "                        one JSON object in jsonl, a column per name found in\n"
    "                        the run in the other formats; csv then writes its rows\n"
    "                        at the end)\n"
    "  -e, --extension EXT   folders are searched for *.EXT (default xl*; * for every file)\n"
    "  -o, --output FILE     write to FILE (default: standard output); FILE changes only\n"
    "                        when the run has ended (a device or FIFO: as the rows come)\n"
    "  -j, --jobs N          read N files at a time (default: the number of processors,\n"
    "                        and 64 once a file on a network file system is met, where\n"
    "                        reading waits for the network); the rows keep the input order\n"
    "      --shard K/N       take only the K-th of every N files (K from 1 to N), so that\n"
    "                        N runs split one tree without overlap\n"
    "      --bom             begin csv output with a UTF-8 byte-order mark\n"
    "      --csv-raw         csv: write every text as it is, without that ', for\n"
    "                        programs that read the CSV themselves\n"
    "      --files-from LIST also read paths from LIST, one per line ('-': standard input);\n"
    "                        a folder named there is walked\n"
    "  -0, --null            the paths of every LIST end with a NUL byte, not a line end,\n"
    "                        as find -print0 writes them\n"
    "  -                     the same as --files-from -\n"
    "      --db TARGET       also keep the rows in a results store: a file path is an\n"
    "                        SQLite database (created when missing), a URL\n"
    "                        postgresql://USER@HOST/DB a PostgreSQL one (the password\n"
    "                        best from PGPASSWORD or ~/.pgpass); nothing goes to\n"
    "                        standard output unless -f or -o asks for it. A file\n"
    "                        stored with the size and modification time it has now is\n"
    "                        not read again; files gone from a walked folder are\n"
    "                        marked removed\n"
    "      --rescan          with --db: read every file, also those stored unchanged\n"
    "      --from-db         with --db: write the stored rows (files not removed), in\n"
    "                        any --format, reading no file and taking no PATH\n"
    "      --changes [RUN]   with --db: write what the last run (or run RUN) found:\n"
    "                        one row per file added or removed, and per property\n"
    "                        changed with its old and new value (jsonl, csv, text)\n"
    "      --db-wait SECONDS how long to wait for another writer of the store or for\n"
    "                        its server (default 10)\n"
    "  -q, --quiet           no progress line and no line per file whose row carries its\n"
    "                        error (jsonl, csv, xlsx, html)\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version\n"
    "  --                    every later argument is a PATH\n"
    "\n"
    "Columns: Filename, Title, Subject, Author, Manager, Company, Category, Keywords,\n"
    "Comments, Hyperlink Base, Template, Created, Modified, Accessed, Printed, Last Saved By,\n"
    "Revision Number, Total Editing Time, Sheets. Modified and Accessed both give the last\n"
    "save time; Total Editing Time is in minutes; Sheets counts the worksheets. Dates are in\n"
    "ISO 8601 UTC (2021-08-31T10:15:00Z) in jsonl and csv, and as the desktop program shows\n"
    "them in text and xlsx (where a date before 1900 is that text). In xlsx every text is\n"
    "kept whole as text, never a formula; one longer than a cell holds (32,767 characters)\n"
    "is cut to end in \"\xE2\x80\xA6\", and a line on standard error says how many were.\n"
    "\n"
    "A file that cannot be read gets its reason in an \"Error\" field and the kind of\n"
    "failure in an \"ErrorKind\" field (jsonl; the last two columns in csv; the reason alone\n"
    "in an extra column in xlsx), and one line on standard error; the run goes on. The kinds:\n"
    "damaged, password, not-workbook, unreadable (could not be opened or read), too-large\n"
    "(a part beyond the reader's limits), out-of-memory.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when some could not be (or the output could\n"
    "not be written), 2 for a usage error.\n";

/// The value of an option given as "--name VALUE" or "--name=VALUE" (or "-x VALUE" or
/// "-xVALUE"); false when the argument at \p i is not that option.
bool OptionValue(int argc, char** argv, int& i, std::string_view longName, std::string_view shortName,
                 std::string& value, std::string& error) {
  const std::string_view a = argv[i];
  // An exact match takes the next argument as the value. A missing value sets error but still
  // returns true, so the caller treats the argument as this option and its loop stops on that
  // error.
  if (a == longName || (!shortName.empty() && a == shortName)) {
    if (i + 1 >= argc) {
      error = std::string(a) + " needs a value";
      return true;
    }
    value = argv[++i];
    return true;
  }
  // "--jobs=8" gives "8". A longer argument without '=' right after the name, such as "--dbx", is
  // not this option.
  if (a.size() > longName.size() && a.starts_with(longName) && a[longName.size()] == '=') {
    value = std::string(a.substr(longName.size() + 1));
    return true;
  }
  // Any argument that begins with the short name is taken as that option with the rest as its
  // value, so "-fcsv" is "-f csv" and "-j16" is "-j 16".
  if (!shortName.empty() && a.size() > shortName.size() && a.starts_with(shortName)) {  // "-j4"
    value = std::string(a.substr(shortName.size()));
    return true;
  }
  return false;
}

/// A whole number from 1 to \p max, or -1.
long PositiveNumber(const std::string& text, long max) {
  // Nine digits at most keeps strtol within range of long. Since every character must be a digit,
  // signs, spaces, "0" and anything above max give -1; PositiveNumber("12", 10) is -1.
  if (text.empty() || text.size() > 9) return -1;
  for (const char c : text)
    if (c < '0' || c > '9') return -1;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v >= 1 && v <= max ? v : -1;
}

// Only ASCII letters fold; bytes of other scripts compare as they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Only spaces and tabs are removed, at both ends.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* UsageText() { return kUsage; }

std::vector<const PropertyEntry*> SelectProperties(const std::string& list, std::string& error) {
  std::vector<const PropertyEntry*> selected;
  // "all" counts only as the whole list: "Title,all" reports 'all' as an unknown property.
  if (EqualsIgnoringCase(Trimmed(list), "all")) {
    for (const PropertyEntry& e : kPropertyCatalogue) selected.push_back(&e);
    return selected;
  }
  // One flag per catalogue entry, so a name given twice gives one column and the result follows
  // catalogue order, not the list's. "B,A", with A before B in the catalogue, yields A then B.
  bool chosen[kCatalogueSize] = {};
  std::string_view rest = list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Each piece up to the next comma is trimmed. An empty piece, as in "Title,,Author", a
    // trailing comma or an empty list, is an error.
    const std::string_view name = Trimmed(rest.substr(0, comma));
    bool known = false;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
      // The search does not stop at a match, so every entry with that header is chosen.
      if (EqualsIgnoringCase(name, kPropertyCatalogue[i].header)) {
        chosen[i] = true;
        known = true;
      }
    }
    if (!known) {
      std::string valid;
      for (const PropertyEntry& e : kPropertyCatalogue)
        valid += std::string(valid.empty() ? "" : ", ") + e.header;
      // The message names the empty or unknown piece and lists every header. The selection is
      // returned empty.
      error = (name.empty() ? std::string("empty property name")
                            : "unknown property '" + std::string(name) + "'") +
              " in --properties; valid: " + valid + " (or all; Filename is always the first column)";
      return {};
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (std::size_t i = 0; i < kCatalogueSize; ++i)
    if (chosen[i]) selected.push_back(&kPropertyCatalogue[i]);
  return selected;
}

// For example, "Title, custom:Dept,label" sets label, adds Dept to names and returns "Title". Kept
// pieces are appended untrimmed with a comma between them, and SelectProperties trims them later.
std::string TakeCustomNames(const std::string& list, CustomSelection& custom, std::string& error) {
  static constexpr std::string_view kPrefix = "custom:";
  std::string rest;
  std::string_view todo = list;
  for (;;) {
    const std::size_t comma = todo.find(',');
    const std::string_view raw = todo.substr(0, comma);
    const std::string_view name = Trimmed(raw);
    if (EqualsIgnoringCase(name, "custom")) {
      custom.all = true;
    } else if (EqualsIgnoringCase(name, "label")) {
      custom.label = true;
    } else if (name.size() >= kPrefix.size() && EqualsIgnoringCase(name.substr(0, kPrefix.size()), kPrefix)) {
      // The name after "custom:" is kept as written (spaces inside it too).
      const std::string_view wanted = Trimmed(name.substr(kPrefix.size()));
      // "custom:" or "custom:  " leaves nothing after trimming and stops the parse.
      if (wanted.empty()) {
        error = "empty custom property name in --properties ('custom:NAME')";
        return {};
      }
      bool known = false;
      // custom:NAME given twice, in any letter case, is kept once, in its first spelling.
      for (const std::string& n : custom.names) known = known || EqualsIgnoringCase(n, wanted);
      if (!known) custom.names.emplace_back(wanted);
    } else {
      if (!rest.empty()) rest += ',';
      rest += raw;
    }
    if (comma == std::string_view::npos) break;
    todo.remove_prefix(comma + 1);
  }
  return rest;
}

// First every argument is read, stopping at the first error. Then, unless help or version is asked
// for, the property list is split and selected, and the options are checked against each other.
ParsedOptions ParseOptions(int argc, char** argv, int processors) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  std::string& error = parsed.usageError;
  // A processor count below one still gives one job.
  o.jobs = processors < 1 ? 1 : processors;
  std::string properties = "all";
  bool formatGiven = false;
  bool onlyPaths = false;
  // Every argument after the program's name is kept as given and masked below, even when parsing
  // fails.
  for (int i = 1; i < argc; ++i) o.arguments.emplace_back(argv[i]);
  // The loop ends at the first error, so only that one is reported.
  for (int i = 1; i < argc && error.empty(); ++i) {
    const std::string_view a = argv[i];
    std::string value;
    // An empty argument, one not starting with '-', or anything after "--" is a PATH. A lone "-"
    // is the standard input read as a list.
    if (onlyPaths || a.empty() || a[0] != '-') {
      o.sources.push_back({argv[i], false});
    } else if (a == "-") {
      o.sources.push_back({"-", true});
    } else if (a == "--") {
      onlyPaths = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-V" || a == "--version") {
      o.version = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--bom") {
      o.bom = true;
    } else if (a == "-0" || a == "--null") {
      o.nullSeparated = true;
    } else if (a == "--csv-raw") {
      o.csvRaw = true;
    } else if (a == "--rescan") {
      o.rescan = true;
    } else if (a == "--from-db") {
      o.fromDb = true;
    } else if (a == "--changes" || a.starts_with("--changes=")) {
      o.changes = true;
      // The run is the next argument when that is a number (no PATH is taken with --changes).
      std::string run = a.size() > 10 ? std::string(a.substr(10)) : std::string();
      if (a == "--changes" && i + 1 < argc && PositiveNumber(argv[i + 1], 999999999) > 0) run = argv[++i];
      // "--changes=" with nothing after it reaches PositiveNumber with an empty text and is an
      // error. "--changes 7" sets changesRun to 7.
      if (a.size() > 9 || !run.empty()) {
        const long n = PositiveNumber(run, 999999999);
        if (n < 0) error = "--changes takes the number of a run, not '" + run + "'";
        o.changesRun = n;
      }
    } else if (OptionValue(argc, argv, i, "--db-wait", "", value, error)) {
      // From 1 to 86400 seconds, that is, up to one day.
      const long n = PositiveNumber(value, 86400);
      if (error.empty() && n < 0)
        error = "--db-wait needs a number of seconds from 1 to 86400, not '" + value + "'";
      o.dbWaitSeconds = static_cast<int>(n);
    } else if (OptionValue(argc, argv, i, "--db", "", value, error)) {
      if (error.empty() && value.empty()) error = "--db needs a file path or a postgresql:// URL";
      o.db = value;
    } else if (OptionValue(argc, argv, i, "--format", "-f", value, error)) {
      // A missing value ends the loop at once, before the empty value is compared with the format
      // names.
      if (!error.empty()) break;
      formatGiven = true;
      if (value == "jsonl")
        o.format = Format::JsonLines;
      else if (value == "csv")
        o.format = Format::Csv;
      else if (value == "text")
        o.format = Format::Text;
      else if (value == "xlsx")
        o.format = Format::Xlsx;
      else if (value == "html")
        o.format = Format::Html;
      else
        error = "unknown format '" + value + "' (text, csv, jsonl, xlsx or html)";
    } else if (OptionValue(argc, argv, i, "--properties", "-p", value, error)) {
      properties = value;
    } else if (OptionValue(argc, argv, i, "--extension", "-e", value, error)) {
      if (error.empty() && value.empty()) error = "--extension needs a value (* for every file)";
      o.extension = value;
    } else if (OptionValue(argc, argv, i, "--output", "-o", value, error)) {
      if (error.empty() && value.empty()) error = "--output needs a file name";
      // "-o -" means standard output, stored as the empty name.
      o.output = value == "-" ? std::string() : value;
    } else if (OptionValue(argc, argv, i, "--jobs", "-j", value, error)) {
      const long n = PositiveNumber(value, 1024);
      if (error.empty() && n < 0) error = "--jobs needs a number from 1 to 1024, not '" + value + "'";
      o.jobs = static_cast<int>(n);
      o.jobsGiven = true;
    } else if (OptionValue(argc, argv, i, "--shard", "", value, error)) {
      const std::size_t slash = value.find('/');
      // Both sides must be whole numbers from 1, with K not above N. "2/5" gives K 2 of N 5, while
      // "5", "0/3" or "4/3" is an error.
      const long k = slash == std::string::npos ? -1 : PositiveNumber(value.substr(0, slash), INT_MAX);
      const long n = slash == std::string::npos ? -1 : PositiveNumber(value.substr(slash + 1), INT_MAX);
      if (error.empty() && (k < 0 || n < 0 || k > n))
        error = "--shard needs K/N with K from 1 to N, not '" + value + "'";
      o.shardIndex = static_cast<int>(k);
      o.shardCount = static_cast<int>(n);
    } else if (OptionValue(argc, argv, i, "--files-from", "", value, error)) {
      if (error.empty() && value.empty()) error = "--files-from needs a file";
      // A list takes its place in argument order among the PATHs and is marked as a list of paths.
      o.sources.push_back({value, true});
    } else {
      error = "unknown option '" + std::string(a) + "'";
    }
  }
  // The arguments are shown (the html report) and stored (the store's runs): never a password.
  for (std::string& a : o.arguments) {
    if (IsPostgresUrl(a)) a = MaskedTarget(a);
    if (a.starts_with("--db=")) a = "--db=" + MaskedTarget(a.substr(5));
  }
  // A usage error, --help or --version returns before the property list is parsed or the options
  // are checked, so "-h" with no PATH is not an error.
  if (!error.empty() || o.help || o.version) return parsed;

  // Custom properties and the label alone: no catalogue column.
  const std::string catalogue = TakeCustomNames(properties, o.custom, error);
  if (!error.empty()) return parsed;
  // Without a custom name or label, an empty rest still goes to SelectProperties and is an error.
  // With one, an empty rest leaves properties empty, so only Filename and those columns follow.
  // "-p custom" gives that, while "-p all,label" gives the whole catalogue and the label.
  if (!o.custom.any() || !Trimmed(catalogue).empty()) o.properties = SelectProperties(catalogue, error);
  if (!error.empty()) return parsed;
  o.formatGiven = formatGiven;
  // fromStore: the run writes from the store and reads no file.
  const bool fromStore = o.fromDb || o.changes;
  // Only the first rule broken is reported, in this order. For example, "--from-db --rescan"
  // without --db reports that --rescan needs --db.
  if ((o.rescan || fromStore) && o.db.empty()) {
    error = std::string(o.rescan ? "--rescan" : o.fromDb ? "--from-db" : "--changes") + " needs --db TARGET";
  } else if (o.fromDb && o.changes) {
    error = "--from-db and --changes cannot be given together";
  } else if (fromStore && !o.sources.empty()) {
    error =
        std::string(o.fromDb ? "--from-db" : "--changes") + " reads the store, not files: no PATH is taken";
  } else if (fromStore && o.rescan) {
    error = "--rescan is for a run that reads files";
  } else if (o.changes && (o.format == Format::Xlsx || o.format == Format::Html)) {
    error = "--changes writes jsonl, csv or text";
  } else if (o.sources.empty() && !fromStore) {
    error = "no PATH given";
  } else if (o.format == Format::Xlsx && o.output.empty()) {
    error = "--format xlsx needs --output FILE";
  } else if (o.bom && o.format != Format::Csv) {
    // Without -f the format is jsonl by default, so the message asks for csv instead of calling
    // the given format wrong.
    error = formatGiven ? "--bom is for --format csv only" : "--bom needs --format csv";
  } else if (o.csvRaw && o.format != Format::Csv) {
    error = formatGiven ? "--csv-raw is for --format csv only" : "--csv-raw needs --format csv";
  }
  return parsed;
}

}  // namespace tess::cli
