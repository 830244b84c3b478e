#pragma once

#include <QtGlobal>

// The Torvik detector platform, shared by the three Harrowel models: how its detectors appear on
// USB, what they report they are running, which package blocks carry their firmware and how an
// image travels to the bootloader.
namespace fwup::torvik {

// USB identity of the maker's devices of this platform.
constexpr quint16 USB_VENDOR_ID = 0x1C6E;
constexpr quint16 USB_PRODUCT_ID_1 = 0x10F0;
constexpr quint16 USB_PRODUCT_ID_2 = 0x10F1;

// Product types a Torvik detector reports: its application and its bootloader.
constexpr quint16 APPLICATION_PRODUCT_TYPE = 78;
constexpr quint16 BOOTLOADER_PRODUCT_TYPE = 79;

// Package block types of the firmware of models 1, 2 and 3 (eight characters each, no terminator
// in the package).
constexpr char MODEL_1_BLOCK_TYPE[] = "TORVCBM1";
constexpr char MODEL_2_BLOCK_TYPE[] = "TORVCBM2";
constexpr char MODEL_3_BLOCK_TYPE[] = "TORVCBM3";

// The bootloader's file that receives a firmware image, and the bytes sent per transfer.
constexpr quint16 FIRMWARE_FILE_ID = 11000;
constexpr qint64 FIRMWARE_CHUNK_SIZE = 1024;

} // namespace fwup::torvik
