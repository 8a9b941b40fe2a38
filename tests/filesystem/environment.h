// What the file-system tests need to know about, or set in, the environment they run in.
#ifndef FLORRIM_TESTS_FILESYSTEM_ENVIRONMENT_H
#define FLORRIM_TESTS_FILESYSTEM_ENVIRONMENT_H

namespace florrim::test {

// Makes Europe/Berlin the process's zone where that can be done from inside
// the process. Where it cannot (a Windows process takes its zone when it
// starts), it does nothing and the tests check what zone they got.
void SelectBerlinTimeZone();

} // namespace florrim::test

#endif
