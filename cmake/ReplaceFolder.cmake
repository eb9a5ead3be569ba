# cmake -DFROM=<new folder> -DTO=<folder> -P ReplaceFolder.cmake
# Puts a freshly assembled folder in the place of the old one. Renames within one file system, so
# that the folder at TO is always either the old one or the new one, never a mixture. The old one
# stays beside it as TO.old until the next replacement: a game started from it runs on with its files.
if(EXISTS ${TO}.old)
  file(REMOVE_RECURSE ${TO}.old)
endif()
if(EXISTS ${TO})
  file(RENAME ${TO} ${TO}.old)
endif()
file(RENAME ${FROM} ${TO})
