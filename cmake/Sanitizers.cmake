if(VELA_SANITIZE)
  # Undefined behaviour must fail the test, not print and carry on.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
