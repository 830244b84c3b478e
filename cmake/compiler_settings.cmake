# Settings shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(FWUP_WERROR)
  add_compile_options(-Werror)
endif()

# Log lines carry no file or line of their own ("   Loc: [:0] I - text").
add_compile_definitions(QT_NO_MESSAGELOGCONTEXT)

if(FWUP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Includes are written relative to the repository root.
include_directories(${PROJECT_SOURCE_DIR})
