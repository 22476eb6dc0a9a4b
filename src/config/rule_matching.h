// What judging a message needs of each rule beyond what KELVOR.CFG says, worked out once after
// the rule file is read: the MSGID pattern of an echomail FROM: address, and numbers for the
// distinct name patterns, so that a name that many rules share is matched once per message.
// Must run again whenever the rules change; rules it has not seen are judged the plain way.
#pragma once

#include "config/config.h"
#include "text/msgid.h"

namespace kelvor {

void prepare_rule_matching(configuration& cfg);

}  // namespace kelvor
