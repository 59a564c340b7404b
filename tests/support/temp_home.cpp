#include "support/temp_home.h"

#include "core/paths.h"

#include <gtest/gtest.h>

namespace qo::test {

TempHome::TempHome() {
    EXPECT_TRUE(m_dir.isValid());
    setDocumentsDirOverride(m_dir.path());
}

TempHome::~TempHome() { setDocumentsDirOverride(QString()); }

}  // namespace qo::test
