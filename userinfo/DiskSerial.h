#pragma once

#include <string>

// Whether a disk's reported serial number tells that disk apart from others.
// Virtual disks often report nothing, their device name or model, or a value
// that every disk of the same kind shares (a virtio overlay reports
// "overlayblk", QEMU's IDE disks "QM00001"); such a serial would give every
// machine made from one image the same identifier.
bool serialIdentifiesDisk(const std::string& serial, const std::string& deviceName,
                          const std::string& model);
