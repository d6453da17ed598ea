# Fails on a dead relative link in README.md, docs/*.md or docs/results/*.md: a link to a file or
# folder that does not exist, or to an #anchor that no heading of the Markdown page it names gives.
# Anchors are made from headings as GitHub makes them: lower case, every character but ASCII
# letters, digits, spaces, hyphens and underscores dropped, spaces turned into hyphens, -1, -2, ...
# added to repeats. (GitHub keeps letters outside ASCII: a link to such a heading fails here rather
# than pass unchecked.)
# Links with a scheme (https:, mailto:) are not checked.
#
# cmake -DSOURCE_DIR=<repository root> -P CheckLinks.cmake

cmake_minimum_required(VERSION 3.16)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# A page's text with ';' and square brackets taken out, so that CMake's lists cannot split or join
# its pieces wrongly; the "](" that opens a link's target is kept as "<link>(".
function(read_page path outText)
    file(READ "${path}" text)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "](" "<link>(" text "${text}")
    string(REPLACE "[" "" text "${text}")
    string(REPLACE "]" "" text "${text}")
    string(REGEX REPLACE "```[^`]*```" "" text "${text}")
    set(${outText} "${text}" PARENT_SCOPE)
endfunction()

# The anchors of the page's headings: their shown text (a link's text without its target; the text
# of code spans, as on GitHub).
function(heading_anchors path outAnchors)
    read_page("${path}" text)
    string(REGEX REPLACE "<link>\\([^)\n]*\\)" "" text "${text}")
    string(REGEX MATCHALL "(^|\n)#+ [^\n]*" headings "${text}")
    set(anchors)
    foreach(heading IN LISTS headings)
        string(REGEX REPLACE "^\n?#+ +" "" anchor "${heading}")
        string(STRIP "${anchor}" anchor)
        string(TOLOWER "${anchor}" anchor)
        string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
        string(REPLACE " " "-" anchor "${anchor}")
        set(unique "${anchor}")
        set(repeat 0)
        while(unique IN_LIST anchors)
            math(EXPR repeat "${repeat} + 1")
            set(unique "${anchor}-${repeat}")
        endwhile()
        list(APPEND anchors "${unique}")
    endforeach()
    set(${outAnchors} "${anchors}" PARENT_SCOPE)
endfunction()

file(GLOB pages "${SOURCE_DIR}/docs/*.md" "${SOURCE_DIR}/docs/results/*.md")
list(PREPEND pages "${SOURCE_DIR}/README.md")
set(dead)
set(checked 0)
foreach(page IN LISTS pages)
    if(NOT EXISTS "${page}")
        list(APPEND dead "${page}: the page itself is missing")
        continue()
    endif()
    file(RELATIVE_PATH pageName "${SOURCE_DIR}" "${page}")
    get_filename_component(pageDir "${page}" DIRECTORY)
    read_page("${page}" text)
    # What Markdown shows literally is no link: code spans and, above, fenced blocks.
    string(REGEX REPLACE "`[^`\n]*`" "" text "${text}")
    # [text](target) and ![alt](target "title"): the target is what stands before a space.
    string(REGEX MATCHALL "<link>\\([^) \n]+" links "${text}")
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^<link>\\(" "" target "${link}")
        if(target MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*:")
            continue()
        endif()
        math(EXPR checked "${checked} + 1")
        string(REGEX REPLACE "#.*$" "" file "${target}")
        set(anchor "")
        if(target MATCHES "#(.*)$")
            set(anchor "${CMAKE_MATCH_1}")
        endif()
        if(file STREQUAL "")
            set(linked "${page}")
        else()
            get_filename_component(linked "${file}" ABSOLUTE BASE_DIR "${pageDir}")
        endif()
        if(NOT EXISTS "${linked}")
            list(APPEND dead "${pageName}: ${target} (no such file)")
        elseif(NOT anchor STREQUAL "" AND linked MATCHES "\\.md$")
            heading_anchors("${linked}" anchors)
            if(NOT anchor IN_LIST anchors)
                list(APPEND dead "${pageName}: ${target} (no heading gives #${anchor})")
            endif()
        endif()
    endforeach()
endforeach()

list(LENGTH pages pageCount)
if(dead)
    list(JOIN dead "\n  " report)
    message(FATAL_ERROR "dead links in the pages:\n  ${report}")
endif()
message(STATUS "${checked} relative links in ${pageCount} pages, none dead")
