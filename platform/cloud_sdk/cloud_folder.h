#pragma once

#include "platform/runtime/errors.h"

#include <QString>

namespace cloud_sdk {

class CloudFolderError : public rt::Error {
public:
    using rt::Error::Error;
};

// The folder of the cloud projects' databases: $QUORVEL_CLOUD_DIR, else the
// user's data folder ($APPDATA, or the generic data location) + "quorvel-cloud".
QString cloudFolder();

// Creates the folder (owner-only when new) and checks that the cloud can keep
// its databases there. Throws CloudFolderError whose message names the folder.
void prepareCloudFolder(const QString& folder);

}  // namespace cloud_sdk
