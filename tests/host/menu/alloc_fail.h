// Makes the n-th calloc from now on fail (0: none fail), for the menu
// builders' clean-up paths; the suite links with --wrap=calloc.
#pragma once

void menu_alloc_fail_at(int nth);
