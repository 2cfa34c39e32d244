// The host object's services that nothing in a run of the program calls, kept for its
// interface: the file log's Writelog, the device table with its xAP device-string message,
// and StringItem.
#include "common/FastString.h"
#include "common/TimeText.h"
#include "common/XapItems.h"
#include "host/FileIo.h"
#include "host/Homeseer.h"

// The date comes from the hooks' clock, so an injected clock controls it.
HostStatus Homeseer::Writelog(const std::string& Col1, const std::string& col2) {
  std::string line = GeneralDateText(hooks_.Now());
  line += '\t';
  line += Col1;
  line += '\t';
  line += col2;
  line += "\r\n";
  return AppendToExistingFile(logFile_, line);
}

std::int32_t Homeseer::DeviceExists(const std::string& sDevice) const {
  return deviceIndex_.count(sDevice) ? 1 : -1;
}

std::int32_t Homeseer::NewDevice(const std::string& sDevice) {
  // try_emplace stores devices_.size() before the record is appended, so the index names the slot
  // emplace_back fills next; a duplicate name leaves both containers unchanged.
  auto [it, added] = deviceIndex_.try_emplace(sDevice, devices_.size());
  if (!added) return -1;
  devices_.emplace_back(sDevice, Device{});
  return 0;
}

Device* Homeseer::Find(const std::string& sDevice) {
  auto it = deviceIndex_.find(sDevice);
  return it == deviceIndex_.end() ? nullptr : &devices_[it->second].second;
}

// The pointer points into devices_, so a later NewDevice that grows the vector may invalidate it.
const Device* Homeseer::FindDevice(const std::string& sDevice) const {
  auto it = deviceIndex_.find(sDevice);
  return it == deviceIndex_.end() ? nullptr : &devices_[it->second].second;
}

void Homeseer::SetDeviceValue(const std::string& sDevice, std::int32_t iValue) {
  if (Device* d = Find(sDevice)) d->DeviceValue = iValue;
}

std::int32_t Homeseer::DeviceValue(const std::string& sDevice) const {
  const Device* d = FindDevice(sDevice);
  return d ? d->DeviceValue : 0;
}

void Homeseer::SetDeviceString(const std::string& sDevice, const std::string& sString) {
  if (Device* d = Find(sDevice)) d->DeviceString = sString;
  // The record is updated first, when there is one; the message goes out for any non-empty name
  // and is skipped when no sendXap hook is set.
  if (sDevice.empty() || !hooks_.sendXap) return;
  hooks_.sendXap("", "Homeseer.Device", "Device.State",
                 XapItems({{"Property", "String"}, {"Device", sDevice}, {"Value", sString}}));
}

std::string Homeseer::DeviceString(const std::string& sDevice) const {
  const Device* d = FindDevice(sDevice);
  return d ? d->DeviceString : std::string();
}

void Homeseer::SetDeviceStatus(const std::string& sDevice, std::int16_t iStatus) {
  if (Device* d = Find(sDevice)) d->DeviceStatus = iStatus;
}

std::int16_t Homeseer::DeviceStatus(const std::string& sDevice) const {
  const Device* d = FindDevice(sDevice);
  return d ? d->DeviceStatus : std::int16_t{0};
}

void Homeseer::SetDeviceLastChange(const std::string& sDevice,
                                   std::chrono::system_clock::time_point dDate) {
  if (Device* d = Find(sDevice)) d->DeviceLastChange = dDate;
}

std::chrono::system_clock::time_point Homeseer::DeviceLastChange(const std::string& sDevice) const {
  const Device* d = FindDevice(sDevice);
  return d ? d->DeviceLastChange : std::chrono::system_clock::time_point{};
}

// A name without a record reads status 0, so isOn and isOff are both false for it.
bool Homeseer::isOn(const std::string& sDevice) const { return DeviceStatus(sDevice) == 2; }

bool Homeseer::isOff(const std::string& sDevice) const { return DeviceStatus(sDevice) == 3; }

std::string Homeseer::StringItem(const std::string& sString, std::int32_t iPosition,
                                 const std::string& sDelimiter) {
  if (iPosition < 1) return {};
  // With an empty delimiter the whole text is item 1 and there is no item 2.
  if (sDelimiter.empty()) return iPosition == 1 ? sString : std::string();
  std::size_t start = 0;
  // With "a,b,c", "," and position 2, item 1 ends at 1, start moves to 2, and item 2 ends at 3 and
  // gives "b"; position 4 runs past the last delimiter and gives "".
  for (std::int32_t item = 1;; ++item) {
    const std::size_t end = sString.find(sDelimiter, start);
    if (item == iPosition)
      return sString.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) return {};
    // start skips the whole delimiter, so a delimiter of several characters such as "::" works.
    start = end + sDelimiter.size();
  }
}
