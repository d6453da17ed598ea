/*
 * Reports through ADD_FAILURE, which does not stop at the first finding.
 */
#include "Findings.h"

#include <gtest/gtest.h>

void Findings::report() const
{
    for (const std::string& finding : wrong)
        ADD_FAILURE() << finding;
}
