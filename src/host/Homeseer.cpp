/*
 * Implements the host object's construction and its INI settings access. Each settings call builds
 * a fresh IniTool with this object's hooks and loads the file found through IniPath. It then
 * reads, or writes and saves, so nothing is kept between calls. A failed load ends the call: reads
 * give their defaults, and writes return the load's status without saving.
 */
#include "host/Homeseer.h"

#include "common/FastString.h"
#include "common/TimeText.h"
#include "common/XapItems.h"
#include "host/FileIo.h"
#include "host/IniTool.h"

// Trailing slashes are stripped first, so "/opt/app/" and "/opt/app" both put settings under
// "/opt/app/Config/".
Homeseer::Homeseer(std::string programFolder, HostHooks hooks) : hooks_(std::move(hooks)) {
  while (!programFolder.empty() && programFolder.back() == '/') programFolder.pop_back();
  appPath_ = programFolder;
  hsPath_ = programFolder;
  dbPath_ = programFolder;
  logFile_ = programFolder + "/Data/xapvynCID.txt";
}

std::string Homeseer::GetIniSetting(const std::string& Group, const std::string& Key,
                                    const std::string& Default, const std::string& File,
                                    HostStatus* error) {
  IniTool ini(hooks_);
  HostStatus status = ini.Load(IniPath(File));
  if (error) *error = status;
  if (!status) return Default;
  return ini.Read(Group, Key, Default);
}

HostStatus Homeseer::SaveIniSetting(const std::string& Group, const std::string& Key,
                                    const std::string& Value, const std::string& File) {
  IniTool ini(hooks_);
  if (HostStatus status = ini.Load(IniPath(File)); !status) return status;
  ini.WriteKey(Group, Key, Value);
  return ini.Save();
}

HostStatus Homeseer::SaveIniSettings(const std::vector<IniSetting>& Values,
                                     const std::string& File) {
  // An empty list returns ok before loading, so the file is neither read nor saved.
  if (Values.empty()) return {};
  IniTool ini(hooks_);
  if (HostStatus status = ini.Load(IniPath(File)); !status) return status;
  for (const IniSetting& v : Values) ini.WriteKey(v.Group, v.Key, v.Value);
  return ini.Save();
}

std::vector<std::string> Homeseer::GetIniSettings(const std::vector<IniSetting>& Wanted,
                                                  const std::string& File, HostStatus* error) {
  IniTool ini(hooks_);
  // Only this call uses LoadExisting; a failed load makes every entry fall back to its own Value.
  const HostStatus status = ini.LoadExisting(IniPath(File));
  if (error) *error = status;
  std::vector<std::string> values;
  values.reserve(Wanted.size());
  for (const IniSetting& w : Wanted)
    values.push_back(status ? ini.Read(w.Group, w.Key, w.Value) : w.Value);
  return values;
}

std::string Homeseer::GetINISection(const std::string& Group, const std::string& File,
                                    HostStatus* error) {
  IniTool ini(hooks_);
  HostStatus status = ini.Load(IniPath(File));
  if (error) *error = status;
  if (!status) return {};
  FastString text;
  for (const std::string& key : ini.Keys(Group)) {
    // Each pair is preceded by one NUL, and the substr(1) below drops the first one, so keys A and
    // B give "A=x\0B=y".
    text.Add(std::string_view("\0", 1));
    text.Add(key);
    text.Add("=");
    text.Add(ini.Read(Group, key, ""));
  }
  return text.Value().substr(1);
}
