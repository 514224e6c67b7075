post
