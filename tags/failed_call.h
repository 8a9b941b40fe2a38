// The calling thread's last failed system call, for a host's debugging: forgotten before a tag, described after it.
#ifndef FLORRIM_TAGS_FAILED_CALL_H
#define FLORRIM_TAGS_FAILED_CALL_H

class QUIBString;

namespace florrim::tags {

// Forgets the last failed call, so that a later description names one of this tag's calls, not an earlier tag's.
void ForgetLastFailedCall();
// Appends one line naming the last failed call, its errno and its path; nothing when none failed since.
void DescribeLastFailedCall(QUIBString &output);

} // namespace florrim::tags

#endif // FLORRIM_TAGS_FAILED_CALL_H
