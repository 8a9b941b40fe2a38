// Nothing of its own: the program that the test programs' precompiled GoogleTest header is made for.
