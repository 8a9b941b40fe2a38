// The host's own date and time tags: quibDate and quibTime turn a 14-digit value into text.
//
//   <quibDate value="20020621181344" format="%d %B %Y" gmtOffset="+2" html="yes" text="unknown">
//
// value      the date and time as digits: the year, then month, day, hour,
//            minute and second with two digits each (YYYYMMDDhhmmss), in the
//            server's local time. Required.
// format     what to write; every % directive below is replaced, everything
//            else is copied as written (it may hold markup):
//              %Y year (2002)       %y year, two digits (02)
//              %m month (06)        %B month name (June)   %b short (Jun)
//              %d day (21)          %e day without a leading zero (21, 5)
//              %A weekday (Friday)  %a short (Fri)         %j day of the year (172)
//              %H hour 00-23        %I hour 01-12          %p AM or PM
//              %M minute            %S second
//              %z the offset shown, +hhmm (+0000 without gmtOffset)
//              %% a percent sign; any other %x is copied unchanged.
//            Default: "%Y-%m-%d" for quibDate, "%H:%M:%S" for quibTime.
// gmtOffset  show the time in the zone this many hours east of GMT: "+2",
//            "-5", "5.5", "+05:30" or "-0800". The value is first turned into
//            GMT with the server's own zone rules for that date, then moved by
//            the offset. Without it, the value is shown as it is.
// html       a yes/no word (yes, y, true, t, on, 1 in any case are yes). Yes:
//            the text is wrapped in <time datetime="2002-06-21T18:13:44">...</time>
//            (with the offset, "+02:00", when gmtOffset is given). Default no.
// text       written instead of the date when the value carries no date: the
//            value 16010101000000 (which the module gives for an item that
//            does not exist) or a value that is not a date at all. Without
//            text, the first is shown as the date it is and the second is an
//            error.
// Attribute names are matched ignoring ASCII case.
#ifndef FLORRIM_HOST_DATE_FORMAT_H
#define FLORRIM_HOST_DATE_FORMAT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace florrim::host {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The value of the first attribute of that name (ASCII case ignored), or null.
const std::string *FindAttribute(const Attributes &attributes, std::string_view name);

struct DateTagResult {
    bool ok = false;
    std::string text;  // on success
    std::string error; // why not, in plain words
};

DateTagResult FormatDateTag(bool isTime, const Attributes &attributes);

// The server's offset from GMT in seconds at the given local time (east is
// positive); exposed so that tests can compute expectations.
long LocalOffsetSeconds(int year, int month, int day, int hour, int minute, int second);

} // namespace florrim::host

#endif // FLORRIM_HOST_DATE_FORMAT_H
