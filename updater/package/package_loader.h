#pragma once

#include "bvsw/bvbv3/auth_response_generator.h"
#include "bvsw/bvbv3/block_type_id.h"
#include "bvsw/bvbv3/bvb_file.h"

#include <QString>

#include <memory>

namespace fwup {

// Opens the package at path as a Qt-file storage and loads it into file, which validates it.
// Throws std::runtime_error "File does not exist" / "File could not be opened", or the load's error.
void loadBvbPackage(bvsw::bvbv3::BvbFile& file, const QString& path);

// A new response generator for blocks of this type from the registry; empty when none is
// registered or its factory fails.
std::shared_ptr<bvsw::bvbv3::AuthResponseGenerator> createResponseGenerator(const bvsw::bvbv3::BlockTypeId& type);

// The block type as it appears in log lines: its eight bytes as Latin-1 characters.
QString blockTypeText(const bvsw::bvbv3::BlockTypeId& type);

} // namespace fwup
