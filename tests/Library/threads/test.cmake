# Station server connections used from several threads at once. A small
# program of its own, so that the ThreadSanitizer build (scripts/tsan.sh)
# compiles no more than it needs.
koru_test_folder(Library/threads LIBS koru_library)
