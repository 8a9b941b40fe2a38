# Cuts docs/tags.md into florrim-host's built-in tag reference (host/tag_reference.h).
#   cmake -DINPUT=docs/tags.md -DOUTPUT=tag_reference.cpp -P cmake/tag_reference.cmake
# Every "## quib..." section becomes one entry: its text with the bold marks
# taken out, and its first sentence as the summary.
file(READ "${INPUT}" document)
set(delimiter "florrimdoc")
set(entries "")
set(count 0)
string(FIND "${document}" "\n## quib" at)
while(at GREATER -1)
  math(EXPR start "${at} + 1")
  string(SUBSTRING "${document}" ${start} -1 rest)
  # The section ends at the next heading of level one or two.
  string(SUBSTRING "${rest}" 3 -1 document)
  string(FIND "${document}" "\n## " next)
  string(FIND "${document}" "\n# " nextPart)
  if(nextPart GREATER -1 AND (next EQUAL -1 OR nextPart LESS next))
    set(next ${nextPart})
  endif()
  if(next GREATER -1)
    math(EXPR length "${next} + 3")
    string(SUBSTRING "${rest}" 0 ${length} section)
  else()
    set(section "${rest}")
  endif()
  string(FIND "${section}" "\n" headingEnd)
  math(EXPR headingEnd "${headingEnd} - 3")
  string(SUBSTRING "${section}" 3 ${headingEnd} name)
  string(STRIP "${name}" name)
  string(SUBSTRING "${section}" 3 -1 text)
  string(REPLACE "**" "" text "${text}")
  string(STRIP "${text}" text)
  string(APPEND text "\n")
  # The summary: the first paragraph after the heading, up to its first full stop.
  string(FIND "${text}" "\n\n" paragraph)
  math(EXPR paragraph "${paragraph} + 2")
  string(SUBSTRING "${text}" ${paragraph} -1 summary)
  string(FIND "${summary}" ". " stop)
  string(FIND "${summary}" ".\n" stopAtLine)
  if(stop EQUAL -1 OR (stopAtLine GREATER -1 AND stopAtLine LESS stop))
    set(stop ${stopAtLine})
  endif()
  string(SUBSTRING "${summary}" 0 ${stop} summary)
  string(REPLACE "\n" " " summary "${summary}")
  string(REPLACE "\\" "\\\\" summary "${summary}")
  string(REPLACE "\"" "\\\"" summary "${summary}")
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(clash GREATER -1)
    message(FATAL_ERROR "${INPUT}: the section ${name} holds the raw-string delimiter")
  endif()
  string(APPEND entries "    {\"${name}\", \"${summary}\", R\"${delimiter}(${text})${delimiter}\"},\n")
  math(EXPR count "${count} + 1")
  string(FIND "${document}" "\n## quib" at)
endwhile()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT} has no \"## quib...\" section")
endif()
set(source "// Generated from docs/tags.md by cmake/tag_reference.cmake; edit the document, not this file.
#include \"host/tag_reference.h\"

namespace florrim::host {

const TagReferenceEntry kTagReference[] = {
${entries}};
const std::size_t kTagReferenceCount = ${count};

}  // namespace florrim::host
")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
