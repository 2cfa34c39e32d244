// The INI engine's install operations: they rewrite constant definitions in a source-text
// file from an INI section, and log what they did beside the INI file. Part of the engine's
// interface; nothing in a run of the program calls them.
#include <filesystem>
#include <system_error>

#include "common/TextHelpers.h"
#include "common/TimeText.h"
#include "host/FileIo.h"
#include "host/IniRegex.h"
#include "host/IniTool.h"

// Rewrites the install log with one more tab-separated line and returns the trailer that install
// operations append to inserted values; on failure status holds the reason and the text is empty.
std::string IniTool::WriteInstallLog(const std::string& filename, const std::string& name,
                                     HostStatus& status) {
  std::chrono::system_clock::time_point modified;
  status = FileModifiedTime(path_, modified);
  if (!status) return {};
  const std::string modifiedText = GeneralDateText(modified);

  // The log sits beside the INI file, named after the INI file up to its first ".".
  std::error_code ec;
  // On failure absolute returns an empty path, so no dot is found and no log is written, yet the
  // trailer is still returned.
  const std::string full = std::filesystem::absolute(path_, ec).string();
  const std::size_t slash = full.rfind('/');
  // The dot is searched only after the last slash, so "/x/Config/app.ini" logs to
  // "/x/Config/app_IniLog.txt", and a name without a dot gets no log.
  const std::size_t dot = full.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot != std::string::npos) {
    const std::string logPath = full.substr(0, dot) + "_IniLog.txt";
    std::string text;
    if (HostStatus read = ReadWholeFile(logPath, text, kNoFileLimit); !read) {
      // A missing log starts with the header line; any other read failure ends the call.
      if (read.code != ENOENT) {
        status = read;
        return {};
      }
      text =
          "Run Date   /   Ini File   /   Date of Ini File    /   File Modified    /  Header "
          "Modified\r\n";
    }
    text += GeneralDateText(hooks_.Now());
    text += '\t';
    text += path_;
    text += '\t';
    text += modifiedText;
    text += '\t';
    text += filename;
    text += '\t';
    text += name;
    text += "\r\n";
    status = WriteFileAtomic(logPath, text);
    if (!status) return {};
  }
  return "\t'Installed From .ini dated " + modifiedText;
}

HostStatus IniTool::RewriteFile(const std::string& filename, const std::vector<Rewrite>& rewrites) {
  std::string text;
  if (HostStatus status = ReadWholeFile(filename, text, kNoFileLimit); !status) return status;

  try {
    for (const Rewrite& rw : rewrites) {
      // A pattern that std::regex rejects throws regex_error, which is caught below as failure 4,
      // and the file is then not written.
      const std::regex re = MakeRegex(rw.pattern);
      std::size_t pos = 0;
      std::smatch m;
      // Each rewrite scans the text as earlier rewrites left it; match_prev_avail lets anchors and
      // word boundaries see the character before pos.
      while (pos <= text.size() &&
             std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(pos), text.cend(), m, re,
                               pos > 0 ? std::regex_constants::match_prev_avail
                                       : std::regex_constants::match_default)) {
        const std::size_t end = pos + static_cast<std::size_t>(m.position(0) + m.length(0));
        // The line end is kept as it is: CR LF or a lone LF.
        std::size_t eol = text.find('\n', end);
        if (eol == std::string::npos)
          eol = text.size();
        else if (eol > end && text[eol - 1] == '\r')
          --eol;
        // The rest of the line after the match is replaced, so "Const Foo = 5\r\n" with insert "
        // 7" becomes "Const Foo = 7\r\n".
        text.replace(end, eol - end, rw.insert);
        // The search resumes after the inserted text, so the insert is not matched again; an empty
        // match also steps one character to avoid looping forever.
        pos = end + rw.insert.size();
        if (m.length(0) == 0) ++pos;
      }
    }
  } catch (const std::regex_error& e) {
    return HostStatus::Fail(4, std::string("Bad pattern: ") + e.what());
  }
  return WriteFileAtomic(filename, text);
}

HostStatus IniTool::InstallKeys(const std::string& filename, const std::string& HeaderName) {
  HostStatus status;
  // The log line is written before the rewrite, so it stays even when the rewrite fails.
  const std::string comment = WriteInstallLog(filename, HeaderName, status);
  if (!status) return status;
  std::vector<Rewrite> rewrites;
  for (const std::string& key : Keys(HeaderName)) {
    if (key.empty()) continue;
    const std::string insert = " " + Read(HeaderName, key, "") + comment;
    // Keys go into the pattern as regex text. The first form catches "Const Key =", the second an
    // assignment at a line start, and both replace the rest of that line.
    rewrites.push_back({"(Const) *(" + key + ") *(=)", insert});
    rewrites.push_back({"\\n\\s*(" + key + ") *(=)", insert});
  }
  return RewriteFile(filename, rewrites);
}

HostStatus IniTool::InstallConstant(const std::string& filename, const std::string& KeyName,
                                    const std::string& KeyValue) {
  HostStatus status;
  const std::string comment = WriteInstallLog(filename, KeyName, status);
  if (!status) return status;
  std::vector<Rewrite> rewrites;
  // An empty KeyName gives no rewrites, but the file is still read and written back unchanged.
  if (!KeyName.empty()) {
    const std::string insert = " " + KeyValue + comment;
    rewrites.push_back({"(Const) *(" + KeyName + ") *(=)", insert});
    rewrites.push_back({"\\n\\s*(" + KeyName + ") *(=)", insert});
  }
  return RewriteFile(filename, rewrites);
}

HostStatus IniTool::InstallStrings(const std::string& filename, const std::string& HeaderName) {
  HostStatus status;
  // No trailer is added here: the value replaces the rest of the line right after the key.
  WriteInstallLog(filename, HeaderName, status);
  if (!status) return status;
  std::vector<Rewrite> rewrites;
  for (const std::string& key : Keys(HeaderName)) {
    if (key.empty()) continue;
    rewrites.push_back({"\\n\\s*(" + key + ")", Read(HeaderName, key, "")});
  }
  return RewriteFile(filename, rewrites);
}

HostStatus IniTool::InstallArray(const std::string& filename, const std::string& HeaderName,
                                 const std::string& Array1Name, const std::string& Array2Name) {
  HostStatus status;
  const std::string comment = WriteInstallLog(filename, HeaderName, status);
  if (!status) return status;
  std::string names = "(";
  std::string values = "(";
  bool first = true;
  for (const std::string& key : Keys(HeaderName)) {
    if (key.empty()) continue;
    if (!first) {
      names += ',';
      values += ',';
    }
    first = false;
    names += '"' + key + '"';
    const std::string read = Read(HeaderName, key, "");
    std::string_view value = TrimSpaces(read);
    // Each value is trimmed, cut at its first apostrophe and trimmed again, so " 5 ' note" adds 5.
    value = TrimSpaces(value.substr(0, value.find('\'')));
    values += value;
  }
  names += ')';
  values += ')';
  // Keys A and B with values 1 and 2 give ("A","B") after "Array1Name = Array" and (1,2) after
  // "Array2Name = Array", each replacing the rest of its line.
  return RewriteFile(filename, {{"(" + Array1Name + ") *(=) *(Array)", names + comment},
                                {"(" + Array2Name + ") *= *Array", values + comment}});
}
