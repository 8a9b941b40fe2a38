# Cuts docs/tags.md and docs/tags-beyond.md into florrim-host's built-in tag reference (host/tag_reference.h).
#   cmake -DINPUT=docs/tags.md -DBEYOND=docs/tags-beyond.md -DOUTPUT=tag_reference.cpp -P cmake/tag_reference.cmake
# Every "## quib..." section of INPUT becomes one entry: its text with the
# bold marks taken out, and its first sentence as the summary. The section of
# the same tag in BEYOND (its opt-in parameters) follows that text, under a
# line that names the document, so that `florrim-host tags NAME` shows both.
cmake_policy(SET CMP0057 NEW)

# Sets <prefix>_names to the names of the "## quib..." sections of document,
# and <prefix>_text_<name> to each section's text (the heading line left out of
# the text but for the name itself).
function(cut_sections document prefix)
  set(names "")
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
    list(APPEND names "${name}")
    set(${prefix}_text_${name} "${text}" PARENT_SCOPE)
    string(FIND "${document}" "\n## quib" at)
  endwhile()
  set(${prefix}_names "${names}" PARENT_SCOPE)
endfunction()

file(READ "${INPUT}" document)
cut_sections("${document}" main)
if(BEYOND)
  file(READ "${BEYOND}" beyond)
  cut_sections("${beyond}" beyond)
  get_filename_component(beyondName "${BEYOND}" NAME)
  foreach(name IN LISTS beyond_names)
    if(NOT name IN_LIST main_names)
      message(FATAL_ERROR "${BEYOND}: the section ${name} names no tag of ${INPUT}")
    endif()
  endforeach()
endif()

set(delimiter "florrimdoc")
set(entries "")
set(count 0)
foreach(name IN LISTS main_names)
  set(text "${main_text_${name}}\n")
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
  if(DEFINED beyond_text_${name})
    # The beyond section's own heading line is the tag's name again: left out.
    string(FIND "${beyond_text_${name}}" "\n" headingEnd)
    string(SUBSTRING "${beyond_text_${name}}" ${headingEnd} -1 more)
    string(STRIP "${more}" more)
    string(APPEND text "\nOpt-in parameters (${beyondName})\n\n${more}\n")
  endif()
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(clash GREATER -1)
    message(FATAL_ERROR "${INPUT}: the section ${name} holds the raw-string delimiter")
  endif()
  string(APPEND entries "    {\"${name}\", \"${summary}\", R\"${delimiter}(${text})${delimiter}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT} has no \"## quib...\" section")
endif()
set(source "// Generated from docs/tags.md and docs/tags-beyond.md by cmake/tag_reference.cmake; edit the documents, not this file.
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
