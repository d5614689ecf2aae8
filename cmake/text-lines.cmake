# For the scripts that make the packages' texts from the project's Markdown:
# a file's lines as a CMake list. Semicolons and brackets, which lists treat
# as their own, stand in as <:sc:>, <:lb:> and <:rb:> until put back.

function(read_text_lines path out)
  file(READ ${path} source)
  string(REPLACE ";" "<:sc:>" source "${source}")
  string(REPLACE "[" "<:lb:>" source "${source}")
  string(REPLACE "]" "<:rb:>" source "${source}")
  string(REPLACE "\n" ";" lines "${source}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The variable named `var`, its stand-ins put back.
function(put_back_stand_ins var)
  string(REPLACE "<:sc:>" ";" text "${${var}}")
  string(REPLACE "<:lb:>" "[" text "${text}")
  string(REPLACE "<:rb:>" "]" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
