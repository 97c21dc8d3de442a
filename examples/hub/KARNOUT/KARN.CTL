013/010 Hill Top BBS
