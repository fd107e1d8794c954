// SPDX-License-Identifier: MIT
#ifndef STAYSFOR_H
#define STAYSFOR_H

#include <functional>

// "Nothing more happens": true when the predicate holds now and still holds
// after every event-loop turn for ms milliseconds; false at the first turn it
// does not. Events go on being delivered meanwhile, so what the program would
// do in that time it does. A test states with it what must stay so, in place
// of a fixed sleep followed by a look.
bool staysFor(const std::function<bool()> &predicate, int ms);

#endif // STAYSFOR_H
