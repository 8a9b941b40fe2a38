// A source its folder lists.
